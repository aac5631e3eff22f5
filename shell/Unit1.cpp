#include "shell/Unit1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QIcon>
#include <QResource>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "runtime/handler_guard.h"
#include "runtime/window_fonts.h"
#include "platform/x11_desktop.h"
#include "resources/resource_paths.h"
#include "shell/Unit6.h"
#include "core/channels.h"

namespace marovia {

TForm1* Form1 = nullptr;

namespace {

constexpr int kToolBarHeight = 73;
constexpr int kStatusBarHeight = 19;
constexpr QSize kButtonSize{65, 55};

// Tabs drawn as flat buttons.
constexpr const char* kFlatTabs =
    "QTabWidget::pane { border: none; }"
    "QTabBar::tab { border: 1px solid transparent; border-radius: 3px; padding: 3px 12px; margin: 2px 1px; }"
    "QTabBar::tab:hover { border-color: palette(mid); }"
    "QTabBar::tab:selected { border-color: palette(dark); background: palette(midlight); }";

}  // namespace

TForm1::TForm1(std::string serviceBase, BrowserFactory browsers, SoundPlayer& sound)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      HTTPRIO1(std::make_unique<THTTPRIO>()),
      m_serviceBase(std::move(serviceBase)),
      m_sound(sound) {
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
  BuildToolBar();
  layout->addWidget(ToolBar1);
  BuildPages(browsers);
  layout->addWidget(PageControl1, 1);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setFixedHeight(kStatusBarHeight);
  StatusBar1->setSizeGripEnabled(false);
  layout->addWidget(StatusBar1);

  Timer1 = new TickTimer(this, 2000, false);
  Timer1->OnTimer = [this] { Timer1Timer(); };
  Timer2 = new TickTimer(this, 2000, true);
  Timer2->OnTimer = [this] { Timer2Timer(); };
}

TForm1::~TForm1() = default;

void TForm1::BuildToolBar() {
  ToolBar1 = new QWidget(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setFixedHeight(kToolBarHeight);
  const auto makeButton = [this](const char* name, const QString& caption, const char* glyph, QSize glyphSize,
                                 int left) {
    auto* button = new QToolButton(ToolBar1);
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
  BitBtn1 = makeButton("BitBtn1", QStringLiteral("常规设置"), resources::kSettingsGlyph, {30, 30}, 0);
  BitBtn2 = makeButton("BitBtn2", QStringLiteral("duzu"), resources::kLoginGlyph, {30, 30}, 73);
  BitBtn4 = makeButton("BitBtn4", QStringLiteral("联系我们"), resources::kContactGlyph, {30, 30}, 146);
  BitBtn3 = makeButton("BitBtn3", QStringLiteral("刷新"), resources::kRefreshGlyph, {33, 25}, 217);
  connect(BitBtn1, &QToolButton::clicked, this, [this] { guarded([this] { BitBtn1Click(); }); });
  connect(BitBtn2, &QToolButton::clicked, this, [this] { guarded([this] { BitBtn2Click(); }); });
  connect(BitBtn4, &QToolButton::clicked, this, [this] { guarded([this] { BitBtn3Click(); }); });
  connect(BitBtn3, &QToolButton::clicked, this, [this] { guarded([this] { BitBtn3Click(); }); });
}

void TForm1::BuildPages(const BrowserFactory& browsers) {
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->setDocumentMode(true);
  PageControl1->setStyleSheet(QString::fromLatin1(kFlatTabs));
  for (const Channel& channel : kChannels) {
    auto* sheet = new QWidget(PageControl1);
    sheet->setObjectName(QString::fromUtf8(channel.page.data(), qsizetype(channel.page.size())));
    auto* sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    const BrowserKind kind = channel.pageIndex == kQuotesPage ? BrowserKind::Enhanced : BrowserKind::Plain;
    IWebBrowser* view =
        browsers(kind, QString::fromUtf8(channel.browser.data(), qsizetype(channel.browser.size())), sheet);
    sheetLayout->addWidget(view->Widget());
    PageControl1->addTab(sheet, QString::fromUtf8(channel.caption.data(), qsizetype(channel.caption.size())));
    m_pages.push_back(view);
  }
  WebBrowser1 = m_pages[0];
  WebBrowser2 = m_pages[1];
  WebBrowser5 = m_pages[2];
  WebBrowser6 = m_pages[3];
  WebBrowser3 = m_pages[4];
  EmbeddedWB1 = m_pages[5];
  PageControl1->setCurrentIndex(0);
}

IWebBrowser& TForm1::PageBrowser(int pageIndex) const {
  return *m_pages.at(static_cast<std::size_t>(pageIndex));
}

void TForm1::FormCreate() {
  LoadSound();
  // Blocks: the window shows only after the service has answered or failed.
  NewsTop = ReadFirstCursor(*this);
}

void TForm1::LoadSound() {
  const QResource sound(QString::fromLatin1(resources::kAlertSound));
  if (!sound.isValid()) return;
  if (sound.compressionAlgorithm() == QResource::NoCompression) {
    SoundData = std::as_bytes(std::span(sound.data(), static_cast<std::size_t>(sound.size())));
  } else {
    m_soundCopy = sound.uncompressedData();
    SoundData =
        std::as_bytes(std::span(m_soundCopy.constData(), static_cast<std::size_t>(m_soundCopy.size())));
  }
}

UserLoginSoapPtr TForm1::GetService() {
  return GetUserLoginSoap(false, m_serviceBase + std::string(kEndpointPath), HTTPRIO1.get());
}

void TForm1::Timer2Timer() {
  // A failed load leaves the timer on, so the whole load runs again at the next tick.
  LoadChannels();
  Timer2->SetEnabled(false);
}

void TForm1::LoadChannels() {
  for (const int page : kNavigationOrder) {
    const std::string address =
        newsListAddress(m_serviceBase, kChannels[static_cast<std::size_t>(page)].nid);
    PageBrowser(page).Navigate(QString::fromStdString(address));
  }
  NavigateTrimmed(*EmbeddedWB1, quotesAddress(m_serviceBase));
  Timer1->SetEnabled(true);
}

void TForm1::Timer1Timer() { PollNews(); }

void TForm1::PollNews() { marovia::PollNews(*this, NewsTop, NewsFields, *Form5); }

void TForm1::PlayAlert() { m_sound.playAsync(SoundData); }

void TForm1::BitBtn1Click() {
  Form6->show();
  Form6->raise();
  Form6->activateWindow();
}

void TForm1::BitBtn2Click() {
  if (m_loginWindow != nullptr) m_loginWindow->exec();
}

void TForm1::BitBtn3Click() {
  const int page = PageControl1->currentIndex();
  if (page < 0 || page == kQuotesPage) return;
  PageBrowser(page).Refresh();
}

void TForm1::RestoreMainWindow() {
  // One request to the window manager: a minimise followed at once by a restore can
  // reach it in the wrong order and leave the window minimised.
  setWindowState(Qt::WindowNoState);
  show();
  raise();
  activateWindow();
}

void TForm1::ShowChannel(std::string_view channelId) {
  const Channel* channel = findChannel(channelId);
  if (channel == nullptr) return;
  PageBrowser(channel->pageIndex).Refresh();
  PageControl1->setCurrentIndex(channel->pageIndex);
}

void TForm1::FormClose() {
  for (int page = 0; page < kQuotesPage; ++page) PageBrowser(page).Stop();
  Timer1->SetEnabled(false);
  Timer2->SetEnabled(false);
  if (Form5 != nullptr) Form5->Timer1->SetEnabled(false);
  // The end of the session: blocks until the service has answered. A failure leaves
  // this handler and abandons the close.
  GetService()->UserExitNow(SessionUser, MachineId);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == windowHandle() && event->type() == QEvent::Expose) {
    // Once managed, the window manager has said what it offers. Where it maximises only
    // windows it may also resize, give it the border back: a maximise button that does
    // nothing is worse than a border that can be dragged.
    windowHandle()->removeEventFilter(this);
    if (maximizeAllowed(winId()) == false) setBorderResizable(winId(), true);
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (!guarded([this] { FormClose(); })) {
    event->ignore();
    return;
  }
  event->accept();
  QCoreApplication::exit(0);  // not quit(): that would ask every window to close again
}

}  // namespace marovia
