#include "shell/main_window.h"

#include <QCloseEvent>
#include <QIcon>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

#include "platform/desktop_shell.h"
#include "platform/x11_desktop.h"
#include "resources/resource_paths.h"
#include "runtime/handler_guard.h"
#include "runtime/window_fonts.h"
#include "shell/channel_tabs.h"

namespace marovia {
namespace {

constexpr int kToolBarHeight = 73;
constexpr int kStatusBarHeight = 19;
constexpr QSize kButtonSize{65, 55};
// How long the window manager may take to draw a frame it changed.
constexpr int kFrameSettleMs = 300;
// How long the window manager may take to activate the window, and a shell's overview
// to leave the screen.
constexpr int kActivationMs = 1000;
constexpr int kOverviewLeavesMs = 500;
// How long a view's notice stays in the status bar.
constexpr int kNoticeMs = 15000;

}  // namespace

MainWindow::MainWindow(std::string serviceBase, const BrowserFactory& browsers,
                       const WorkAreaSource& workArea)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_workArea(workArea) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("MaroviaV2.0 -- 股市快讯，先人一步"));
  setWindowIcon(QIcon(QString::fromLatin1(resources::kWindowIcon)));
  QFont font = sansFont();
  font.setPointSize(8);
  setFont(font);
  // Maximising fills the work area and restoring brings back the designed size; the
  // border is not dragged to other sizes where the window manager tells them apart. The
  // family of window managers that maximise only what they may resize keep the border.
  placeInWorkArea({});
  setBorderResizable(winId(), maximizesOnlyResizableWindows());
  requestFrameExtents(winId());              // for the first showing: see showEvent
  windowHandle()->installEventFilter(this);  // the first exposure: see eventFilter

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buildToolBar());
  m_tabs = new ChannelTabs(std::move(serviceBase), browsers, this);
  layout->addWidget(m_tabs, 1);
  m_statusBar = new QStatusBar(this);
  m_statusBar->setObjectName(QStringLiteral("StatusBar1"));
  m_statusBar->setFixedHeight(kStatusBarHeight);
  m_statusBar->setSizeGripEnabled(false);
  layout->addWidget(m_statusBar);
  connect(m_tabs, &ChannelTabs::notice, this,
          [this](const QString& sentence) { m_statusBar->showMessage(sentence, kNoticeMs); });
}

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
  auto* settings = makeButton("BitBtn1", QStringLiteral("常规设置"), resources::kSettingsGlyph, {30, 30}, 0);
  auto* login = makeButton("BitBtn2", QStringLiteral("duzu"), resources::kLoginGlyph, {30, 30}, 73);
  auto* contact = makeButton("BitBtn4", QStringLiteral("联系我们"), resources::kContactGlyph, {30, 30}, 146);
  auto* refresh = makeButton("BitBtn3", QStringLiteral("刷新"), resources::kRefreshGlyph, {33, 25}, 217);
  connect(settings, &QToolButton::clicked, this, &MainWindow::settingsRequested);
  connect(login, &QToolButton::clicked, this, &MainWindow::loginRequested);
  const auto refreshCurrent = [this] { guarded([this] { m_tabs->refreshCurrent(); }); };
  connect(refresh, &QToolButton::clicked, this, refreshCurrent);
  // "联系我们" has no page of its own in this client: it refreshes the current channel,
  // as "刷新" does.
  connect(contact, &QToolButton::clicked, this, refreshCurrent);
  return toolBar;
}

void MainWindow::restore() {
  // One request to the window manager: a minimise followed at once by a restore can
  // reach it in the wrong order and leave the window minimised.
  setWindowState(Qt::WindowNoState);
  show();
  raise();
  activateWindow();
  // The user asked for the window by clicking the pop-up, which takes no focus: some
  // window managers let only a taskbar bring a window up then, and a shell's overview
  // lets nobody until it is closed. Where even that is refused, the window asks for the
  // user's attention.
  activateAsPager(winId());
  const auto askAttentionIfRefused = [this] {
    QTimer::singleShot(kActivationMs, this, [this] {
      if (!isActiveOnDesktop(winId())) demandAttention(winId());
    });
  };
  askAttentionIfRefused();
  leaveShellOverview(this, [this, askAttentionIfRefused] {
    // Once the overview has left the screen (it slides away), ask again.
    QTimer::singleShot(kOverviewLeavesMs, this, [this, askAttentionIfRefused] {
      activateAsPager(winId());
      askAttentionIfRefused();
    });
  });
}

void MainWindow::openChannel(std::string_view channelId) {
  restore();
  m_tabs->openChannel(channelId);
}

void MainWindow::placeInWorkArea(const FrameExtents& frame) {
  const WindowGeometry fitted = fitIntoWorkArea(
      {kDesignPosition.x(), kDesignPosition.y(), kClientWidth, kClientHeight}, frame, m_workArea.current());
  setMinimumSize(std::min(kClientWidth, fitted.width), std::min(kClientHeight, fitted.height));
  resize(fitted.width, fitted.height);
  move(fitted.left, fitted.top);
}

bool MainWindow::fitsInWorkArea() const {
  const WorkArea area = m_workArea.current();
  const QRect frame = frameGeometry();
  return area.isEmpty() ||
         (frame.left() >= area.left && frame.top() >= area.top &&
          frame.left() + frame.width() <= area.right && frame.top() + frame.height() <= area.bottom);
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_placed) return;
  m_placed = true;
  // Before the window is mapped: the frame the window manager said it will draw, in
  // device pixels.
  if (const std::optional<FrameExtents> frame = readFrameExtents(winId())) {
    const double scale = devicePixelRatioF();
    const auto logical = [scale](int device) { return static_cast<int>(std::ceil(device / scale)); };
    placeInWorkArea(
        {logical(frame->left), logical(frame->top), logical(frame->right), logical(frame->bottom)});
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The window closes only once the session has ended: whoever ends it hides the window.
  event->ignore();
  emit closeRequested();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == windowHandle() && event->type() == QEvent::Expose) {
    // Once managed, the window manager has said what it offers. Where it maximises only
    // windows it may also resize, give it the border back: a maximise button that does
    // nothing is worse than a border that can be dragged.
    windowHandle()->removeEventFilter(this);
    if (maximizeAllowed(winId()) == false) setBorderResizable(winId(), true);
    // The frame as drawn, where the one announced was not enough to fit; a border given
    // back is drawn a moment later.
    QTimer::singleShot(kFrameSettleMs, this, [this] {
      if (windowState() != Qt::WindowNoState || fitsInWorkArea()) return;
      const QMargins m = windowHandle()->frameMargins();
      placeInWorkArea({m.left(), m.top(), m.right(), m.bottom()});
    });
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace marovia
