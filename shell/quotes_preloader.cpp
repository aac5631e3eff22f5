/*
 * Gives the quotes page a window of its own, holding one plain browser view with no margins; the
 * page loads only when load() is called, at the address quotesAddress builds from the service
 * base.
 */
#include "shell/quotes_preloader.h"

#include <QVBoxLayout>

#include "core/channels.h"

namespace marovia {

QuotesPreloader::QuotesPreloader(std::string serviceBase, const BrowserFactory& browsers)
    : QWidget(nullptr, Qt::Window), m_serviceBase(std::move(serviceBase)) {
  setObjectName(QStringLiteral("Form7"));
  resize(870, 500);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The view is a child of this window, so it is deleted with it.
  m_view = browsers(BrowserKind::Plain, QStringLiteral("WebBrowser1"), this);
  layout->addWidget(m_view->widget());
}

void QuotesPreloader::load() { m_view->navigate(QString::fromStdString(quotesAddress(m_serviceBase))); }

}  // namespace marovia
