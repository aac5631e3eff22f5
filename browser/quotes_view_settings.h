#pragma once
// The settings of the enhanced view on the quotes tab. The view adds a credit token to
// the user agent of its own requests, fetches images, videos and background sounds
// with no restriction, keeps the engine's own scroll bars, text selection and context
// menu, and swallows Ctrl+N so that no new window opens.
#include <string>
#include <string_view>

class QKeyEvent;
class QWebEngineProfile;
class QWebEngineView;

namespace marovia {

// The view's default credit: one line, beginning with a space.
inline constexpr std::string_view kDefaultCredit = " MaroviaQuotesView/2.0 (+http://marovia.invalid/quotes-view)";

struct TEmbeddedWBSettings {
  std::string UserAgent{kDefaultCredit};
  struct {
    bool DownloadImages = true;
    bool DownloadVideos = true;
    bool DownloadBGSounds = true;
  } DownloadOptions;
  unsigned UserInterfaceOptions = 0;  // none: the engine's border, scroll bars and selection
  struct {
    bool InternalErrMsg = false;
  } MessagesBoxes;  // kept; nothing consults it
  struct {
    double Margin = 19.05;  // every side
    bool Portrait = true;
    std::string HTMLHeader = "<HTML></HTML>";
  } PrintOptions;  // kept; the client never prints
  std::string About{kDefaultCredit};
};

// The token the view adds to the engine's user agent: the text itself when it is the
// default credit, otherwise the text with the default credit appended.
std::string UserAgentToken(std::string_view userAgent);

// The engine's download-control flags for the options: images 16, videos 32,
// background sounds 64.
int DownloadControlFlags(const TEmbeddedWBSettings& settings);

// Sets up the enhanced view's own profile (nothing of it is stored).
void ApplyEnhancedProfileSettings(QWebEngineProfile& profile, const TEmbeddedWBSettings& settings);

// Whether the view swallows this key: N with Ctrl held and neither Shift nor Alt.
bool SwallowedKey(const QKeyEvent& event);

}  // namespace marovia
