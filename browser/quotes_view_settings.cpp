#include "browser/quotes_view_settings.h"

#include <QKeyEvent>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace marovia {

std::string userAgentToken(std::string_view userAgent) {
  std::string token(userAgent);
  if (userAgent != kDefaultCredit) token += kDefaultCredit;
  return token;
}

void applyQuotesProfileSettings(QWebEngineProfile& profile, const QuotesViewSettings& settings) {
  // The token goes on this profile only: the other views keep the engine's plain user
  // agent, and nothing of it outlives the run.
  profile.setHttpUserAgent(profile.httpUserAgent() +
                           QString::fromStdString(userAgentToken(settings.userAgent)));
  QWebEngineSettings* s = profile.settings();
  s->setAttribute(QWebEngineSettings::AutoLoadImages, settings.loadImages);
  s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  s->setAttribute(QWebEngineSettings::PluginsEnabled, true);
  s->setAttribute(QWebEngineSettings::ScrollAnimatorEnabled, false);
}

bool isSwallowedKey(const QKeyEvent& event) {
  const Qt::KeyboardModifiers mods =
      event.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  return event.key() == Qt::Key_N && mods == Qt::ControlModifier;
}

}  // namespace marovia
