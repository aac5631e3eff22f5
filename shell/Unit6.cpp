/*
 * Builds the settings window: three check boxes, each checked at creation and placed by its left
 * edge on one row, and a button that closes the window. The tab order is set explicitly to
 * CheckBox1, CheckBox2, CheckBox3, then the button, which is not their left-to-right order on
 * screen.
 */
#include "shell/Unit6.h"

#include <QCheckBox>
#include <QPushButton>

#include "runtime/handler_guard.h"

namespace marovia {

TForm6* Form6 = nullptr;

TForm6::TForm6() : QWidget(nullptr, Qt::Window) {
  setObjectName(QStringLiteral("Form6"));
  setWindowTitle(QStringLiteral("系统设置"));
  setGeometry(439, 372, 366, 113);

  // Only the left edge and the top (32) are fixed; adjustSize then makes each box as wide as its
  // caption needs.
  const auto makeBox = [this](const char* name, const QString& caption, int left) {
    auto* box = new QCheckBox(caption, this);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(true);
    box->move(left, 32);
    box->adjustSize();
    return box;
  };
  CheckBox1 = makeBox("CheckBox1", QStringLiteral("静音"), 195);
  CheckBox2 = makeBox("CheckBox2", QStringLiteral("消息提示"), 112);
  CheckBox3 = makeBox("CheckBox3", QStringLiteral("开机自动运行"), 8);
  Button1 = new QPushButton(QStringLiteral("确定"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(264, 28, 75, 25);
  connect(Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });

  setTabOrder(CheckBox1, CheckBox2);
  setTabOrder(CheckBox2, CheckBox3);
  setTabOrder(CheckBox3, Button1);
}

// Closing hides the window and keeps the boxes' states, so showing it again finds them as they
// were left.
void TForm6::Button1Click() { close(); }

}  // namespace marovia
