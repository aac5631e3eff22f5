/*
 * Builds the settings window, three check boxes that all start checked and an OK button that only
 * closes it. Closing hides the window rather than deleting it, so present() can show the same
 * boxes again later.
 */
#include "shell/settings_dialog.h"

#include <QCheckBox>
#include <QPushButton>

namespace marovia {

SettingsDialog::SettingsDialog() : QWidget(nullptr, Qt::Window) {
  setObjectName(QStringLiteral("Form6"));
  setWindowTitle(QStringLiteral("系统设置"));
  setGeometry(439, 372, 366, 113);

  // Each box is placed on the same row at its own x and sized to its caption. The positions are 8,
  // 112 and 195, so the boxes run autostart, alerts and mute from left to right.
  const auto makeBox = [this](const char* name, const QString& caption, int left) {
    auto* box = new QCheckBox(caption, this);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(true);
    box->move(left, 32);
    box->adjustSize();
    return box;
  };
  m_mute = makeBox("CheckBox1", QStringLiteral("静音"), 195);
  m_showAlerts = makeBox("CheckBox2", QStringLiteral("消息提示"), 112);
  m_autostart = makeBox("CheckBox3", QStringLiteral("开机自动运行"), 8);
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  ok->setObjectName(QStringLiteral("Button1"));
  ok->setGeometry(264, 28, 75, 25);
  connect(ok, &QPushButton::clicked, this, &QWidget::close);

  // Tab order goes mute, alerts, autostart, then OK, which is right to left across the boxes and
  // not their creation order.
  setTabOrder(m_mute, m_showAlerts);
  setTabOrder(m_showAlerts, m_autostart);
  setTabOrder(m_autostart, ok);
}

void SettingsDialog::present() {
  show();
  raise();
  activateWindow();
}

}  // namespace marovia
