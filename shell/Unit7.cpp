/*
 * Builds a window filled by one plain browser view. FormCreate points that view at the quotes
 * address, built from the service base kept at construction.
 */
#include "shell/Unit7.h"

#include <QVBoxLayout>

#include "core/channels.h"

namespace marovia {

TForm7* Form7 = nullptr;

TForm7::TForm7(std::string serviceBase, const BrowserFactory& browsers)
    : QWidget(nullptr, Qt::Window), m_serviceBase(std::move(serviceBase)) {
  setObjectName(QStringLiteral("Form7"));
  resize(870, 500);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  WebBrowser1 = browsers(BrowserKind::Plain, QStringLiteral("WebBrowser1"), this);
  layout->addWidget(WebBrowser1->Widget());
}

void TForm7::FormCreate() { WebBrowser1->Navigate(QString::fromStdString(quotesAddress(m_serviceBase))); }

}  // namespace marovia
