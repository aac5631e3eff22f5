#pragma once
// The settings window (系统设置). Its three check boxes keep their states while the
// process runs; nothing reads them.
#include <QWidget>

class QCheckBox;

namespace marovia {

class SettingsDialog final : public QWidget {
 public:
  SettingsDialog();

  // Shows the window modeless, or brings it forward when it is shown.
  void present();

 private:
  QCheckBox* m_mute;
  QCheckBox* m_showAlerts;
  QCheckBox* m_autostart;
};

}  // namespace marovia
