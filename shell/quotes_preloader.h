#pragma once
// The hidden quotes window: it loads the quotes page once at start-up and is never
// shown.
#include <QWidget>
#include <string>

#include "browser/browser_view.h"

namespace marovia {

class QuotesPreloader final : public QWidget {
 public:
  QuotesPreloader(std::string serviceBase, const BrowserFactory& browsers);

  // Starts loading the quotes page; throws EBrowserError when the view refuses.
  void load();

 private:
  std::string m_serviceBase;
  BrowserView* m_view;
};

}  // namespace marovia
