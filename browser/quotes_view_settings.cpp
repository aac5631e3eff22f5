#include "browser/enhanced_settings.h"

#include <QKeyEvent>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace marovia {

std::string UserAgentToken(std::string_view userAgent) {
  std::string token(userAgent);
  if (userAgent != kDefaultCredit) token += kDefaultCredit;
  return token;
}

int DownloadControlFlags(const TEmbeddedWBSettings& settings) {
  const auto& o = settings.DownloadOptions;
  return (o.DownloadImages ? 16 : 0) | (o.DownloadVideos ? 32 : 0) | (o.DownloadBGSounds ? 64 : 0);
}

void ApplyEnhancedProfileSettings(QWebEngineProfile& profile, const TEmbeddedWBSettings& settings) {
  // The token goes on this profile only: the other views keep the engine's plain user
  // agent, and nothing of it outlives the run.
  profile.setHttpUserAgent(profile.httpUserAgent() + QString::fromStdString(UserAgentToken(settings.UserAgent)));
  QWebEngineSettings* s = profile.settings();
  s->setAttribute(QWebEngineSettings::AutoLoadImages, settings.DownloadOptions.DownloadImages);
  s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  s->setAttribute(QWebEngineSettings::PluginsEnabled, true);
  s->setAttribute(QWebEngineSettings::ScrollAnimatorEnabled, false);
}

bool SwallowedKey(const QKeyEvent& event) {
  const Qt::KeyboardModifiers mods = event.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  return event.key() == Qt::Key_N && mods == Qt::ControlModifier;
}

}  // namespace marovia
