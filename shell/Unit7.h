#pragma once
// TForm7: the hidden quotes window. It loads the quotes page once while the windows
// are created and is never shown.
#include <QWidget>
#include <string>

#include "browser/web_browser.h"

namespace marovia {

class TForm7 final : public QWidget {
 public:
  TForm7(std::string serviceBase, const BrowserFactory& browsers);

  void FormCreate();

  IWebBrowser* WebBrowser1;

 private:
  std::string m_serviceBase;
};

extern TForm7* Form7;

}  // namespace marovia
