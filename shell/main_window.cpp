#include "shell/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "alerts/alert_popup.h"
#include "alerts/news_poller.h"
#include "core/channels.h"
#include "platform/x11_desktop.h"
#include "resources/resource_paths.h"
#include "runtime/handler_guard.h"
#include "runtime/window_fonts.h"
#include "session/login_dialog.h"
#include "shell/settings_dialog.h"

namespace marovia {
namespace {

constexpr int kToolBarHeight = 73;
constexpr int kStatusBarHeight = 19;
constexpr QSize kButtonSize{65, 55};
// How long a view's notice stays in the status bar.
constexpr int kNoticeMs = 15000;

// Tabs drawn as flat buttons.
constexpr const char* kFlatTabs =
    "QTabWidget::pane { border: none; }"
    "QTabBar::tab { border: 1px solid transparent; border-radius: 3px; padding: 3px 12px; margin: 2px 1px; }"
    "QTabBar::tab:hover { border-color: palette(mid); }"
    "QTabBar::tab:selected { border-color: palette(dark); background: palette(midlight); }";

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

MainWindow::MainWindow(std::string serviceBase, const BrowserFactory& browsers,
                       std::unique_ptr<UserLoginClient> client)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_serviceBase(std::move(serviceBase)),
      m_client(std::move(client)),
      m_channelLoader(kChannelLoaderDelayMs),
      m_calls(this, [this] { m_client->cancelCalls(); }) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("MaroviaV2.0 -- 股市快讯，先人一步"));
  setWindowIcon(QIcon(QString::fromLatin1(resources::kWindowIcon)));
  QFont font = sansFont();
  font.setPointSize(8);
  setFont(font);
  // Maximising fills the work area and restoring brings back the designed size; the
  // border is not dragged to other sizes where the window manager tells them apart.
  setMinimumSize(kClientWidth, kClientHeight);
  resize(kClientWidth, kClientHeight);
  move(265, 156);
  setBorderResizable(winId(), false);
  windowHandle()->installEventFilter(this);  // the first exposure: see eventFilter

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buildToolBar());
  layout->addWidget(buildPages(browsers), 1);
  m_statusBar = new QStatusBar(this);
  m_statusBar->setObjectName(QStringLiteral("StatusBar1"));
  m_statusBar->setFixedHeight(kStatusBarHeight);
  m_statusBar->setSizeGripEnabled(false);
  layout->addWidget(m_statusBar);

  // The channel loader: once, two seconds after start-up; again after a failed load.
  connect(&m_channelLoader, &TickTimer::ticked, this, [this] { guarded([this] { onChannelLoaderTick(); }); });
  m_channelLoader.setEnabled(true);
}

MainWindow::~MainWindow() = default;

QWidget* MainWindow::buildToolBar() {
  auto* toolBar = new QWidget(this);
  toolBar->setObjectName(QStringLiteral("ToolBar1"));
  toolBar->setFixedHeight(kToolBarHeight);
  const auto makeButton = [toolBar](const char* name, const QString& caption, const char* glyph,
                                    QSize glyphSize, int left) {
    auto* button = new QToolButton(toolBar);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setIcon(QIcon(QString::fromLatin1(glyph)));
    button->setIconSize(glyphSize);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setGeometry(QRect(QPoint(left, (kToolBarHeight - kButtonSize.height()) / 2), kButtonSize));
    return button;
  };
  // Left edges leave room for the dividers between the buttons (8, 8 and 6 px).
  m_settingsButton =
      makeButton("BitBtn1", QStringLiteral("常规设置"), resources::kSettingsGlyph, {30, 30}, 0);
  m_loginButton = makeButton("BitBtn2", QStringLiteral("duzu"), resources::kLoginGlyph, {30, 30}, 73);
  m_contactButton =
      makeButton("BitBtn4", QStringLiteral("联系我们"), resources::kContactGlyph, {30, 30}, 146);
  m_refreshButton = makeButton("BitBtn3", QStringLiteral("刷新"), resources::kRefreshGlyph, {33, 25}, 217);
  const auto refresh = [this] { guarded([this] { refreshCurrentTab(); }); };
  connect(m_refreshButton, &QToolButton::clicked, this, refresh);
  // "联系我们" has no page of its own in this client: it refreshes the current channel,
  // as "刷新" does.
  connect(m_contactButton, &QToolButton::clicked, this, refresh);
  return toolBar;
}

QTabWidget* MainWindow::buildPages(const BrowserFactory& browsers) {
  m_tabs = new QTabWidget(this);
  m_tabs->setObjectName(QStringLiteral("PageControl1"));
  m_tabs->setDocumentMode(true);
  m_tabs->setStyleSheet(QString::fromLatin1(kFlatTabs));
  for (const Channel& channel : kChannels) {
    auto* sheet = new QWidget(m_tabs);
    sheet->setObjectName(fromUtf8(channel.page));
    auto* sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    const BrowserKind kind = channel.pageIndex == kQuotesPage ? BrowserKind::Quotes : BrowserKind::Plain;
    BrowserView* view = browsers(kind, fromUtf8(channel.browser), sheet);
    view->setNoticeHandler(
        [this](const QString& sentence) { m_statusBar->showMessage(sentence, kNoticeMs); });
    sheetLayout->addWidget(view->widget());
    m_tabs->addTab(sheet, fromUtf8(channel.caption));
    m_views.push_back(view);
  }
  m_tabs->setCurrentIndex(0);
  return m_tabs;
}

void MainWindow::attachAlerts(NewsPoller& poller, AlertPopup& popup) {
  m_poller = &poller;
  m_popup = &popup;
  connect(&poller, &NewsPoller::messageArrived, &popup, &AlertPopup::start);
  connect(&popup, &AlertPopup::channelRequested, this, [this](const std::string& channelId) {
    guarded([this, &channelId] {
      openChannel(channelId);
      m_popup->dismiss();  // only once the channel is open: a refused reload leaves the pop-up up
    });
  });
  connect(&popup, &AlertPopup::finished, &poller, [this] { m_poller->setPolling(true); });
}

void MainWindow::attachLogin(LoginDialog& login) {
  connect(m_loginButton, &QToolButton::clicked, this, [&login] { login.exec(); });
  connect(&login, &LoginDialog::loginAccepted, this, [this] {
    if (m_poller != nullptr) m_poller->setPolling(false);
  });
  connect(&login, &LoginDialog::loggedIn, this,
          [this](const std::string& user, const std::string& machineId) {
            guarded([&] { startSession(user, machineId); });
          });
}

void MainWindow::attachSettings(SettingsDialog& settings) {
  connect(m_settingsButton, &QToolButton::clicked, this, [&settings] { settings.present(); });
}

BrowserView& MainWindow::pageView(int page) const { return *m_views.at(static_cast<std::size_t>(page)); }

int MainWindow::currentPage() const { return m_tabs->currentIndex(); }

void MainWindow::setCurrentPage(int page) { m_tabs->setCurrentIndex(page); }

void MainWindow::loadChannels() {
  for (const int page : kNavigationOrder) {
    pageView(page).navigate(
        QString::fromStdString(newsListAddress(m_serviceBase, kChannels[std::size_t(page)].nid)));
  }
  navigateTrimmed(pageView(kQuotesPage), quotesAddress(m_serviceBase));
  if (m_poller != nullptr) m_poller->setPolling(true);
}

void MainWindow::onChannelLoaderTick() {
  loadChannels();
  m_channelLoader.setEnabled(false);
}

void MainWindow::refreshCurrentTab() {
  const int page = currentPage();
  if (page < 0 || page == kQuotesPage) return;
  pageView(page).refresh();
}

void MainWindow::restore() {
  // One request to the window manager: a minimise followed at once by a restore can
  // reach it in the wrong order and leave the window minimised.
  setWindowState(Qt::WindowNoState);
  show();
  raise();
  activateWindow();
}

void MainWindow::openChannel(std::string_view channelId) {
  restore();
  const Channel* channel = findChannel(channelId);
  if (channel == nullptr) return;
  pageView(channel->pageIndex).refresh();
  setCurrentPage(channel->pageIndex);
}

void MainWindow::startSession(const std::string& user, const std::string& machineId) {
  for (const int page : kNavigationOrder) {
    const std::string address =
        perUserNewsListAddress(m_serviceBase, kChannels[std::size_t(page)].nid, user, machineId);
    pageView(page).navigate(QString::fromStdString(address));
  }
  m_session = {user, machineId};
  if (m_poller != nullptr) m_poller->setPolling(true);
}

void MainWindow::endSession() {
  for (int page = 0; page < kQuotesPage; ++page) pageView(page).stop();
  m_beforeClose = {m_poller != nullptr && m_poller->isPolling(), m_channelLoader.isEnabled(),
                   m_popup != nullptr && m_popup->isAnimating()};
  if (m_poller != nullptr) m_poller->setPolling(false);
  m_channelLoader.setEnabled(false);
  if (m_popup != nullptr) m_popup->setAnimating(false);
  setCursor(Qt::BusyCursor);
  m_calls.run<bool>(
      [this, session = m_session] {
        m_client->userExitNow(session.user, session.machineId);
        return true;
      },
      [this](const Outcome<bool>& outcome) { guarded([&] { takeLogout(outcome); }); });
}

void MainWindow::takeLogout(const Outcome<bool>& outcome) {
  unsetCursor();
  try {
    outcome.get();
  } catch (...) {
    // The close is abandoned: the client goes on as before it, so alerts resume when
    // the service returns. The views stay stopped.
    if (m_poller != nullptr) m_poller->setPolling(m_beforeClose.poller);
    m_channelLoader.setEnabled(m_beforeClose.channelLoader);
    if (m_popup != nullptr) m_popup->setAnimating(m_beforeClose.popup);
    throw;
  }
  hide();
  QCoreApplication::exit(0);  // not quit(): that would ask every window to close again
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The window closes only once the logout has succeeded (takeLogout); a close while the
  // logout is in flight does nothing.
  event->ignore();
  if (!m_calls.isBusy()) guarded([this] { endSession(); });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == windowHandle() && event->type() == QEvent::Expose) {
    // Once managed, the window manager has said what it offers. Where it maximises only
    // windows it may also resize, give it the border back: a maximise button that does
    // nothing is worse than a border that can be dragged.
    windowHandle()->removeEventFilter(this);
    if (maximizeAllowed(winId()) == false) setBorderResizable(winId(), true);
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace marovia
