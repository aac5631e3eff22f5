#pragma once
// The settings of the quotes tab's view. It adds a credit token to the user agent of its
// own requests, loads images and plays media with no restriction, keeps the engine's
// own scroll bars, text selection and context menu, and swallows Ctrl+N so that no new
// window opens.
#include <string>
#include <string_view>

class QKeyEvent;
class QWebEngineProfile;
class QWebEngineView;

namespace marovia {

// The view's default credit: one line, beginning with a space.
inline constexpr std::string_view kDefaultCredit =
    " MaroviaQuotesView/2.0 (+http://marovia.invalid/quotes-view)";

struct QuotesViewSettings {
  std::string userAgent{kDefaultCredit};
  bool loadImages = true;
};

// The token the view adds to the engine's user agent: the text itself when it is the
// default credit, otherwise the text with the default credit appended.
std::string userAgentToken(std::string_view userAgent);

// Sets up the quotes view's own profile (nothing of it is stored).
void applyQuotesProfileSettings(QWebEngineProfile& profile, const QuotesViewSettings& settings);

// Whether the view swallows this key: N with Ctrl held and neither Shift nor Alt.
bool isSwallowedKey(const QKeyEvent& event);

}  // namespace marovia
