#pragma once
// The settings of the enhanced view on the quotes tab.
class QWebEngineProfile;
class QWebEngineView;

namespace marovia {

// The profile of the enhanced view: images, media and scripts unrestricted.
void ApplyEnhancedProfileSettings(QWebEngineProfile& profile);

// Settings on the view itself.
void ApplyEnhancedViewSettings(QWebEngineView& view);

}  // namespace marovia
