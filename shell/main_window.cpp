#include "shell/main_window.h"

#include <QCloseEvent>
#include <QIcon>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <iterator>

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
// Under the tallest glyph, a button holds a line of its caption and this much room.
constexpr int kGlyphHeight = 30;
constexpr int kCaptionMargins = 9;
// The room between the toolbar's buttons, for the dividers: 8, 8 and 6 px.
constexpr int kButtonGaps[] = {8, 8, 6};
// The frame a window manager may draw, assumed until it says which: more than any draws
// at any scale (KWin's title bar at 200 % is 37 logical px). A window that is, frame
// and all, as tall or as wide as the work area when it is first managed is maximised in
// that direction by some window managers (KWin), who then keep it at that size whatever
// the window asks: the first guess must leave room.
constexpr FrameExtents kAssumedFrame{8, 48, 8, 8};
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
  placeInWorkArea(kAssumedFrame);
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
  m_statusBar->setSizeGripEnabled(false);
  layout->addWidget(m_statusBar);
  fitBarsToText();
  connect(m_tabs, &ChannelTabs::notice, this,
          [this](const QString& sentence) { m_statusBar->showMessage(sentence, kNoticeMs); });
}

QWidget* MainWindow::buildToolBar() {
  m_toolBar = new QWidget(this);
  m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
  QWidget* toolBar = m_toolBar;
  const auto makeButton = [toolBar](const char* name, const QString& caption, const char* glyph,
                                    QSize glyphSize) {
    auto* button = new QToolButton(toolBar);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setIcon(QIcon(QString::fromLatin1(glyph)));
    button->setIconSize(glyphSize);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    return button;
  };
  auto* settings = makeButton("BitBtn1", QStringLiteral("常规设置"), resources::kSettingsGlyph, {30, 30});
  auto* login = makeButton("BitBtn2", QStringLiteral("duzu"), resources::kLoginGlyph, {30, 30});
  auto* contact = makeButton("BitBtn4", QStringLiteral("联系我们"), resources::kContactGlyph, {30, 30});
  auto* refresh = makeButton("BitBtn3", QStringLiteral("刷新"), resources::kRefreshGlyph, {33, 25});
  m_toolButtons = {settings, login, contact, refresh};
  connect(settings, &QToolButton::clicked, this, &MainWindow::settingsRequested);
  connect(login, &QToolButton::clicked, this, &MainWindow::loginRequested);
  const auto refreshCurrent = [this] { guarded([this] { m_tabs->refreshCurrent(); }); };
  connect(refresh, &QToolButton::clicked, this, refreshCurrent);
  // "联系我们" has no page of its own in this client: it refreshes the current channel,
  // as "刷新" does.
  connect(contact, &QToolButton::clicked, this, refreshCurrent);
  return toolBar;
}

void MainWindow::fitBarsToText() {
  // The designed sizes where the text fits in them. A larger text (a desktop at a higher
  // dpi without Qt's scaling) makes the buttons as wide as their captions need and as
  // tall as a line of caption under the glyph needs, the toolbar that much taller, and
  // moves the buttons after a wider one along; the status bar holds a line of text.
  const int height =
      std::max(kButtonSize.height(), kGlyphHeight + m_toolBar->fontMetrics().height() + kCaptionMargins);
  const int toolBarHeight = kToolBarHeight - kButtonSize.height() + height;
  m_toolBar->setFixedHeight(toolBarHeight);
  int left = 0;
  for (std::size_t i = 0; i < m_toolButtons.size(); ++i) {
    QToolButton* button = m_toolButtons[i];
    const int width = std::max(kButtonSize.width(), button->sizeHint().width());
    button->setGeometry(left, (toolBarHeight - height) / 2, width, height);
    if (i < std::size(kButtonGaps)) left += width + kButtonGaps[i];
  }
  m_statusBar->setFixedHeight(std::max(kStatusBarHeight, m_statusBar->fontMetrics().height() + 2));
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange && m_statusBar != nullptr) fitBarsToText();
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

WindowGeometry MainWindow::fitted(const FrameExtents& frame) const {
  return fitIntoWorkArea({kDesignPosition.x(), kDesignPosition.y(), kClientWidth, kClientHeight}, frame,
                         m_workArea.current());
}

void MainWindow::placeInWorkArea(const FrameExtents& frame) {
  m_frame = frame;
  const WindowGeometry place = fitted(frame);
  setMinimumSize(std::min(kClientWidth, place.width), std::min(kClientHeight, place.height));
  resize(place.width, place.height);
  move(place.left, place.top);
}

std::optional<FrameExtents> MainWindow::announcedFrame() const {
  // In device pixels; rounded up to whole logical ones, so that the frame is never
  // taken for thinner than it is.
  const std::optional<FrameExtents> frame = readFrameExtents(winId());
  if (!frame) return std::nullopt;
  const double scale = devicePixelRatioF();
  const auto logical = [scale](int device) { return static_cast<int>(std::ceil(device / scale - 1e-9)); };
  return FrameExtents{logical(frame->left), logical(frame->top), logical(frame->right),
                      logical(frame->bottom)};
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
  // Before the window is mapped: the frame the window manager said it will draw. One
  // that does not say before it manages the window keeps the assumed frame for now.
  if (const std::optional<FrameExtents> frame = announcedFrame()) placeInWorkArea(*frame);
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
    // The frame as drawn, where the window was placed with another one (assumed, or
    // announced and then changed: a border given back is drawn a moment later) and
    // would stand elsewhere or at another size with this one, or where it does not fit.
    QTimer::singleShot(kFrameSettleMs, this, [this] {
      if (windowState() != Qt::WindowNoState) return;
      const QMargins m = windowHandle()->frameMargins();
      const FrameExtents drawn =
          announcedFrame().value_or(FrameExtents{m.left(), m.top(), m.right(), m.bottom()});
      if (fitted(drawn) != fitted(m_frame) || !fitsInWorkArea()) placeInWorkArea(drawn);
    });
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace marovia
