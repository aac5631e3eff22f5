/*
 * Builds one tab per entry of kChannels, in table order, each holding one browser view. m_views
 * keeps the views in that same order, so a page number is both a tab index and an index into
 * m_views. Every view's notices are re-emitted as this widget's notice signal. The other methods
 * reach the views through view(page).
 */
#include "shell/channel_tabs.h"

#include <QVBoxLayout>

#include "core/channels.h"
#include "session/account.h"

namespace marovia {
namespace {

// Tabs drawn as flat buttons.
constexpr const char* kFlatTabs =
    "QTabWidget::pane { border: none; }"
    "QTabBar::tab { border: 1px solid transparent; border-radius: 3px; padding: 3px 12px; margin: 2px 1px; }"
    "QTabBar::tab:hover { border-color: palette(mid); }"
    "QTabBar::tab:selected { border-color: palette(dark); background: palette(midlight); }";

// Copies by the view's length, so the text needs no terminating zero byte.
QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

ChannelTabs::ChannelTabs(std::string serviceBase, const BrowserFactory& browsers, QWidget* parent)
    : QTabWidget(parent), m_serviceBase(std::move(serviceBase)) {
  setObjectName(QStringLiteral("PageControl1"));
  setDocumentMode(true);
  setStyleSheet(QString::fromLatin1(kFlatTabs));
  for (const Channel& channel : kChannels) {
    auto* sheet = new QWidget(this);
    sheet->setObjectName(fromUtf8(channel.page));
    auto* sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    // Only the page at kQuotesPage gets the Quotes kind; every other page is Plain.
    const BrowserKind kind = channel.pageIndex == kQuotesPage ? BrowserKind::Quotes : BrowserKind::Plain;
    BrowserView* view = browsers(kind, fromUtf8(channel.browser), sheet);
    view->setNoticeHandler([this](const QString& sentence) { emit notice(sentence); });
    sheetLayout->addWidget(view->widget());
    addTab(sheet, fromUtf8(channel.caption));
    m_views.push_back(view);
  }
  setCurrentIndex(0);
}

// at() throws std::out_of_range for a page outside the views, for example -1.
BrowserView& ChannelTabs::view(int page) const { return *m_views.at(static_cast<std::size_t>(page)); }

void ChannelTabs::loadChannels() {
  for (const int page : kNavigationOrder) {
    view(page).navigate(
        QString::fromStdString(newsListAddress(m_serviceBase, kChannels[std::size_t(page)].nid)));
  }
  // The quotes page is navigated last, after every channel page in kNavigationOrder.
  navigateTrimmed(view(kQuotesPage), quotesAddress(m_serviceBase));
}

void ChannelTabs::openSession(const Session& session) {
  for (const int page : kNavigationOrder) {
    // The same pages as in loadChannels, but with the subscriber's user and machine identifier in
    // the address.
    const std::string address = perUserNewsListAddress(m_serviceBase, kChannels[std::size_t(page)].nid,
                                                       session.user, session.machineId);
    view(page).navigate(QString::fromStdString(address));
  }
}

void ChannelTabs::openChannel(std::string_view channelId) {
  const Channel* channel = findChannel(channelId);
  if (channel == nullptr) return;
  // The page is reloaded before its tab is made current.
  view(channel->pageIndex).refresh();
  setCurrentIndex(channel->pageIndex);
}

void ChannelTabs::refreshCurrent() {
  const int page = currentIndex();
  // currentIndex() is -1 when there are no tabs.
  if (page < 0 || page == kQuotesPage) return;
  view(page).refresh();
}

void ChannelTabs::stopChannels() {
  // Only pages below kQuotesPage are stopped.
  for (int page = 0; page < kQuotesPage; ++page) view(page).stop();
}

}  // namespace marovia
