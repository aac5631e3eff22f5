#include "alerts/alert_popup.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <functional>

#include "runtime/handler_guard.h"
#include "runtime/window_fonts.h"

namespace marovia {
namespace {

// A label that reports clicks. It keeps its presses: the window under it never sees
// them, so a press on the text never starts a drag.
class ClickableLabel final : public QLabel {
 public:
  ClickableLabel(std::function<void()> onClick, QWidget* parent)
      : QLabel(parent), m_onClick(std::move(onClick)) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    QLabel::mousePressEvent(event);
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) m_onClick();
  }

 private:
  std::function<void()> m_onClick;
};

}  // namespace

// No parent: on X11 a transient window's owner is brought up with it. A plain window
// type for the same reason: Qt makes every dialog a transient of some window.
AlertPopup::AlertPopup(const WorkAreaSource& workArea, const Clock& clock)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      m_workArea(workArea),
      m_clock(clock),
      m_animation(kAnimationIntervalMs) {
  setObjectName(QStringLiteral("Form5"));
  setWindowTitle(QStringLiteral("新消息提示"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(kClientWidth, kClientHeight);  // the window manager tells its frame for a window of fixed size
  setFont(withPixelSize(sansFont(), 11));
  m_state.width = kClientWidth;
  m_state.height = kClientHeight;

  const auto requestChannel = [this] { emit channelRequested(m_channelId); };
  m_text = new ClickableLabel(requestChannel, this);
  m_text->setObjectName(QStringLiteral("Label1"));
  m_text->setGeometry(12, 48, 261, 65);
  m_text->setWordWrap(true);
  m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_text->setCursor(Qt::PointingHandCursor);
  m_text->setFont(withPixelSize(sansFont(), 11, true));
  QPalette blue = m_text->palette();
  blue.setColor(QPalette::WindowText, Qt::blue);
  m_text->setPalette(blue);

  m_openButton = new QPushButton(QStringLiteral("点此查看消息"), this);
  m_openButton->setObjectName(QStringLiteral("Button1"));
  m_openButton->setGeometry(48, 128, 161, 25);
  m_openButton->setFocusPolicy(Qt::NoFocus);
  connect(m_openButton, &QPushButton::clicked, this, requestChannel);

  // A close button on the surface, hidden; the title bar's close box does its work.
  m_closeButton = new QToolButton(this);
  m_closeButton->setObjectName(QStringLiteral("SpeedButton1"));
  m_closeButton->setText(QStringLiteral("×"));
  m_closeButton->setAutoRaise(true);
  m_closeButton->setGeometry(254, 2, 17, 17);
  m_closeButton->hide();
  connect(m_closeButton, &QToolButton::clicked, this, &AlertPopup::dismiss);

  connect(&m_animation, &TickTimer::ticked, this, [this] { guarded([this] { onAnimationTick(); }); });

  // The window exists from now on, hidden between showings, so that the window manager
  // can tell its frame before it is first shown.
  requestFrameExtents(winId());
}

void AlertPopup::start(const PopupMessage& message) {
  m_animation.setEnabled(true);
  m_state.opacity = 255;
  applyOpacity();
  const FrameExtents extents = frame();
  m_state.width = devicePixels(kClientWidth) + extents.left + extents.right;
  const WorkArea workArea = m_workArea.currentDevice();
  startSlide(m_state, workArea, slideFloor());
  m_state.left = workArea.right - m_state.width - 1;
  // Qt states its own hints as it maps the window: with its fixed size and its frame's
  // position (and so the gravity that goes with it) near ours, the window appears where
  // it should at once. During the slide only ours change.
  const double scale = devicePixelRatioF();
  setFixedSize(std::max(1, qRound((m_state.width - extents.left - extents.right) / scale)),
               std::max(1, qRound((m_state.height - extents.top - extents.bottom) / scale)));
  move(qRound(m_state.left / scale), qRound(m_state.top / scale));
  applyGeometry();
  raise();
  m_state.phase = Phase::Slide;
  m_text->setText(QString::fromStdString(message.text));
  m_channelId = message.channelId;
  if (!isVisible()) skipTaskbarAndPager(winId());  // a window manager reads it when the window is mapped
  show();
  // Qt states its own size hints as it maps the window: ours again.
  applyGeometry();
}

int AlertPopup::devicePixels(int logical) const {
  return static_cast<int>(std::ceil(logical * devicePixelRatioF() - 1e-9));
}

void AlertPopup::onAnimationTick() {
  // Only the slide changes the geometry: the hold and the fade ask the server nothing.
  const FrameExtents extents = m_state.phase == Phase::Slide ? frame() : m_frame;
  // The frame may be known only once shown.
  m_state.width = devicePixels(kClientWidth) + extents.left + extents.right;
  const Phase before = m_state.phase;
  const WorkArea workArea = m_workArea.currentDevice();
  if (m_state.phase == Phase::Slide && m_state.height < slideFloor()) {
    // The frame became known, or the window manager keeps the window taller than asked:
    // go on from the height it allows, with the bottom edge where it was.
    startSlide(m_state, workArea, slideFloor());
  }
  // The button whole in device pixels: on a scaled screen, the logical height rounded up.
  const StepResult step = animationStep(m_state, workArea, extents.top + extents.bottom, m_clock.now(),
                                        devicePixels(kSlideClientHeight));
  if (step.geometryChanged) applyGeometry();
  if (step.drawBottomLine) drawBottomLine();
  if (step.opacityChanged) applyOpacity();
  if (m_state.phase != before) emit phaseChanged(m_state.phase);
  if (step.finished) {
    m_animation.setEnabled(false);
    // A window at no opacity still takes clicks on X11: it leaves the screen instead.
    hide();
    emit finished();
  }
}

void AlertPopup::dismiss() {
  m_animation.setEnabled(false);
  hide();
  emit finished();
}

void AlertPopup::closeEvent(QCloseEvent* event) {
  // Hidden, not destroyed: an accepted close would destroy the native window, and with
  // it what the window manager said about its frame.
  event->ignore();
  dismiss();
}

int AlertPopup::slideFloor() const {
  const int frameHeight = m_frame.top + m_frame.bottom;
  const int clientFloor = std::max(frameHeight > 0 ? 1 : 0, m_heldClientHeight);
  return frameHeight + clientFloor;
}

FrameExtents AlertPopup::frame() {
  if (const std::optional<FrameExtents> published = readFrameExtents(winId())) {
    m_frame = *published;
  } else if (isVisible() && windowHandle() != nullptr) {
    const QMargins m = windowHandle()->frameMargins();
    if (!m.isNull())
      m_frame = {devicePixels(m.left()), devicePixels(m.top()), devicePixels(m.right()),
                 devicePixels(m.bottom())};
  }
  return m_frame;
}

void AlertPopup::applyGeometry() {
  m_bottomLine = false;  // a new size: the next step that draws it brings the line back
  // A native window cannot be empty: at no height it is one pixel high.
  const int clientWidth = std::max(1, m_state.width - m_frame.left - m_frame.right);
  const int clientHeight = std::max(1, m_state.height - m_frame.top - m_frame.bottom);
  // To the device pixel where the window system allows it; else in whole logical pixels.
  if (placeFixedWindow(winId(), m_state.left, m_state.top, clientWidth, clientHeight)) return;
  const double scale = devicePixelRatioF();
  setFixedSize(qRound(clientWidth / scale), qRound(clientHeight / scale));
  move(qRound(m_state.left / scale), qRound(m_state.top / scale));
}

void AlertPopup::applyOpacity() {
  if (!m_state.layered) return;
  setWindowOpacity(m_state.opacity / 255.0);
  // Nothing else of a fade step reaches the server: without this the steps would wait
  // in the queue until some later request flushes them all at once.
  flushWindowSystem();
}

void AlertPopup::drawBottomLine() {
  m_bottomLine = true;
  const QSize outer = outerSize();
  repaint(0, outer.height() - 1, std::max(outer.width(), 1), 1);
}

QSize AlertPopup::outerSize() const {
  const double scale = devicePixelRatioF();
  return {qRound(m_state.width / scale), qRound(m_state.height / scale)};
}

void AlertPopup::paintEvent(QPaintEvent*) {
  const QSize outer = outerSize();
  const int w = outer.width();
  const int h = outer.height();
  QPainter painter(this);
  painter.setPen(QPen(Qt::black, 1));
  // The outline along the left and top edges; drawn with the outer size, it runs past
  // the client area on the right and at the bottom, where it is clipped.
  painter.drawLine(0, h - 1, 0, 0);
  painter.drawLine(0, 0, w - 1, 0);
  painter.drawLine(w - 1, 0, w - 1, h);
  if (m_bottomLine) painter.drawLine(w - 1, h - 1, 0, h - 1);
}

void AlertPopup::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A size the window system made and not the one asked for: during the slide that is
  // the window manager keeping the window taller than asked.
  const int asked = m_state.height - m_frame.top - m_frame.bottom;
  const int given = qRound(height() * devicePixelRatioF());
  if (event->spontaneous() && m_state.phase == Phase::Slide && given > std::max(asked, 1))
    m_heldClientHeight = std::max(m_heldClientHeight, given);
  repaint();  // each step of the slide is drawn as soon as the window has its size
}

void AlertPopup::mousePressEvent(QMouseEvent* event) {
  if (m_animation.isEnabled()) return;
  // Let the window manager move the window with the mouse; without one, follow the
  // mouse until the button is released.
  if (windowHandle() != nullptr && windowHandle()->startSystemMove()) return;
  m_dragging = true;
  m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void AlertPopup::mouseMoveEvent(QMouseEvent* event) {
  if (!m_dragging) return;
  const QPoint topLeft = event->globalPosition().toPoint() - m_dragOffset;
  m_state.left = qRound(topLeft.x() * devicePixelRatioF());
  m_state.top = qRound(topLeft.y() * devicePixelRatioF());
  move(topLeft);
}

void AlertPopup::mouseReleaseEvent(QMouseEvent*) { m_dragging = false; }

}  // namespace marovia
