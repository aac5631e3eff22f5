#pragma once
// TForm6: the settings window. Its three check boxes keep their states while the
// process runs; nothing reads them.
#include <QWidget>

class QCheckBox;
class QPushButton;

namespace marovia {

class TForm6 final : public QWidget {
 public:
  TForm6();

  void Button1Click();

  QCheckBox* CheckBox1;  // "静音"
  QCheckBox* CheckBox2;  // "消息提示"
  QCheckBox* CheckBox3;  // "开机自动运行"
  QPushButton* Button1;  // "确定"
};

extern TForm6* Form6;

}  // namespace marovia
