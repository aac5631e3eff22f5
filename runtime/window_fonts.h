#pragma once
// The faces the windows are drawn in, by fontconfig family names of Debian's packages:
// DejaVu Sans for Latin text with Noto Sans CJK SC for Chinese as the sans-serif face
// of every window, and Noto Serif CJK SC as the Song-style face of the password box.
// The simplified Chinese faces are named, whatever the user's locale: fontconfig's own
// choice for Chinese text follows the locale and is the Japanese face outside Chinese ones.
#include <QFont>
#include <QStringList>

namespace marovia {

// The sans-serif face at a size in pixels (the windows' 11-px text) or in points.
inline QFont sansFont() {
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")});
  font.setStyleHint(QFont::SansSerif);
  return font;
}

inline QFont songFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Noto Serif CJK SC")});
  font.setStyleHint(QFont::Serif);
  return font;
}

inline QFont withPixelSize(QFont font, int pixels, bool bold = false) {
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

}  // namespace marovia
