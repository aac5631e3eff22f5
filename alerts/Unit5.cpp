#include "alerts/Unit5.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QWindow>
#include <algorithm>

#include "runtime/handler_guard.h"
#include "runtime/window_fonts.h"

namespace marovia {

TForm5* Form5 = nullptr;

void TClickLabel::mousePressEvent(QMouseEvent* event) {
  QLabel::mousePressEvent(event);
  event->accept();
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) {
    guarded(OnClick);
  }
}

TForm5::TForm5(IPopupHost& host, const WorkAreaSource& workArea, const Clock& clock)
    // No parent: on X11 a transient window's owner is brought up with it. A plain
    // window type for the same reason: Qt makes every dialog a transient of some window.
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      m_host(host),
      m_workArea(workArea),
      m_clock(clock) {
  setObjectName(QStringLiteral("Form5"));
  setWindowTitle(QStringLiteral("新消息提示"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(kClientWidth, kClientHeight);
  setFont(withPixelSize(sansFont(), 11));
  Width = kClientWidth;
  Height = kClientHeight;

  Label1 = new TClickLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(12, 48, 261, 65);
  Label1->setWordWrap(true);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label1->setCursor(Qt::PointingHandCursor);
  Label1->setFont(withPixelSize(sansFont(), 11, true));
  QPalette blue = Label1->palette();
  blue.setColor(QPalette::WindowText, Qt::blue);
  Label1->setPalette(blue);
  Label1->OnClick = [this] { Label1Click(); };

  Button1 = new QPushButton(QStringLiteral("点此查看消息"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(48, 128, 161, 25);
  Button1->setFocusPolicy(Qt::NoFocus);
  connect(Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });

  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setText(QStringLiteral("×"));
  SpeedButton1->setAutoRaise(true);
  SpeedButton1->setGeometry(254, 2, 17, 17);
  SpeedButton1->hide();
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButton1Click(); }); });

  Timer1 = new TickTimer(this, 1, false);
  Timer1->OnTimer = [this] { Timer1Timer(); };

  // The window exists from now on, hidden between showings, so that the window manager
  // can tell its frame before it is first shown.
  requestFrameExtents(winId());
}

void TForm5::Start(const PopupMessage& message) {
  Timer1->SetEnabled(true);
  AlphaBlendValue = 255;
  ApplyOpacity();
  const FrameExtents frame = Frame();
  Width = kClientWidth + frame.left + frame.right;
  const WorkArea workArea = m_workArea.Get();
  startSlide(*this, workArea);
  Left = workArea.right - Width - 1;
  ApplyGeometry();
  raise();
  Phase = kPhaseSlide;
  Label1->setText(QString::fromStdString(message.Text));
  ChannelId = message.ChannelId;
  MessageFlag = message.Flag;
  if (!isVisible()) skipTaskbarAndPager(winId());  // a window manager reads it when the window is mapped
  show();
}

void TForm5::Timer1Timer() {
  const FrameExtents frame = Frame();
  Width = kClientWidth + frame.left + frame.right;  // the frame may be known only once shown
  const StepResult step = animationStep(*this, m_workArea.Get(), frame.top + frame.bottom, m_clock.Now());
  if (step.geometryChanged) ApplyGeometry();
  if (step.drawBottomLine) DrawBottomLine();
  if (step.opacityChanged) ApplyOpacity();
  if (step.finished) {
    Timer1->SetEnabled(false);
    m_host.PollerTimer().SetEnabled(true);
    // A window at no opacity still takes clicks on X11: it leaves the screen instead.
    hide();
  }
}

void TForm5::Label1Click() { OpenChannel(); }
void TForm5::Button1Click() { OpenChannel(); }
void TForm5::SpeedButton1Click() { close(); }

void TForm5::OpenChannel() {
  m_host.RestoreMainWindow();
  m_host.ShowChannel(ChannelId);
  Dismiss();
}

void TForm5::Dismiss() {
  FormClose();
  hide();
}

void TForm5::FormClose() {
  Timer1->SetEnabled(false);
  m_host.PollerTimer().SetEnabled(true);
}

void TForm5::closeEvent(QCloseEvent* event) {
  // The pop-up is only ever hidden, never destroyed: an accepted close would destroy
  // the native window, and with it what the window manager said about its frame.
  event->ignore();
  guarded([this] { Dismiss(); });
}

FrameExtents TForm5::Frame() {
  if (isVisible() && windowHandle() != nullptr) {
    const QMargins m = windowHandle()->frameMargins();
    if (!m.isNull()) m_frame = {m.left(), m.top(), m.right(), m.bottom()};
  } else if (const std::optional<FrameExtents> published = readFrameExtents(winId())) {
    m_frame = *published;
  }
  return m_frame;
}

void TForm5::ApplyGeometry() {
  m_bottomLine = false;  // a new size: the next tick that draws it brings the line back
  // A native window cannot be empty: at no height it is one pixel high.
  const int clientWidth = std::max(1, Width - m_frame.left - m_frame.right);
  const int clientHeight = std::max(1, Height - m_frame.top - m_frame.bottom);
  setFixedSize(clientWidth, clientHeight);
  move(Left, Top);
}

void TForm5::ApplyOpacity() {
  if (!AlphaBlend) return;
  setWindowOpacity(AlphaBlendValue / 255.0);
  // Nothing else of a fade tick reaches the server: without this the steps would wait
  // in the queue until some later request flushes them all at once.
  flushWindowSystem();
}

void TForm5::DrawBottomLine() {
  m_bottomLine = true;
  const int y = Height - 1;
  repaint(0, y, std::max(Width, 1), 1);
}

void TForm5::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QPen(Qt::black, 1));
  // The outline along the left and top edges; with the outer size it runs past the
  // client area on the right and at the bottom, where it is clipped.
  painter.drawLine(0, Height - 1, 0, 0);
  painter.drawLine(0, 0, Width - 1, 0);
  painter.drawLine(Width - 1, 0, Width - 1, Height);
  if (m_bottomLine) painter.drawLine(Width - 1, Height - 1, 0, Height - 1);
}

void TForm5::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  repaint();
}

void TForm5::mousePressEvent(QMouseEvent* event) {
  if (Timer1->Enabled()) return;
  // Let the window manager move the window with the mouse; without one, follow the
  // mouse ourselves until the button is released.
  if (windowHandle() != nullptr && windowHandle()->startSystemMove()) return;
  m_dragging = true;
  m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TForm5::mouseMoveEvent(QMouseEvent* event) {
  if (!m_dragging) return;
  const QPoint topLeft = event->globalPosition().toPoint() - m_dragOffset;
  Left = topLeft.x();
  Top = topLeft.y();
  move(topLeft);
}

void TForm5::mouseReleaseEvent(QMouseEvent*) { m_dragging = false; }

}  // namespace marovia
