#pragma once

// Where the client's built-in resources live. The files themselves are
// compiled into marovia_resources; linking that library makes them available.
namespace marovia::resources {

// The alert sound: a complete RIFF WAVE image, stored uncompressed so that
// QResource::data() is the image itself.
inline constexpr char kAlertSound[] = ":/WAV/SOUND1";

inline constexpr char kWindowIcon[] = ":/icons/marovia.svg";

// Toolbar glyphs, 30 x 30 (refresh 33 x 25).
inline constexpr char kSettingsGlyph[] = ":/glyphs/settings.svg";
inline constexpr char kLoginGlyph[] = ":/glyphs/login.svg";
inline constexpr char kContactGlyph[] = ":/glyphs/contact.svg";
inline constexpr char kRefreshGlyph[] = ":/glyphs/refresh.svg";

}  // namespace marovia::resources
