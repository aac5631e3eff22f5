/*
 * Sets the enhanced view's profile to load images, run scripts and plugins, and play media without
 * a user gesture; the view itself gets nothing further.
 */
#include "browser/enhanced_settings.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace marovia {

void ApplyEnhancedProfileSettings(QWebEngineProfile& profile) {
  // Attributes set on the profile reach every page of every view made with it.
  QWebEngineSettings* s = profile.settings();
  s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
  s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  s->setAttribute(QWebEngineSettings::PluginsEnabled, true);
  s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
}

void ApplyEnhancedViewSettings(QWebEngineView&) {}

}  // namespace marovia
