#include "alerts/Unit5.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QWindow>
#include <algorithm>

#include "app/handler_guard.h"

namespace marovia {

TForm5* Form5 = nullptr;

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) {
    Guarded(OnClick);
  }
}

TForm5::TForm5(IPopupHost& host, const IWorkAreaSource& workArea, const IClock& clock)
    : QWidget(host.OwnerWindow(),
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                  Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_host(host),
      m_workArea(workArea),
      m_clock(clock) {
  setObjectName(QStringLiteral("Form5"));
  setWindowTitle(QStringLiteral("新消息提示"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(kClientWidth, kClientHeight);
  Width = kClientWidth;
  Height = kClientHeight;

  Label1 = new TClickLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(12, 48, 261, 65);
  Label1->setWordWrap(true);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label1->setCursor(Qt::PointingHandCursor);
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  QPalette blue = Label1->palette();
  blue.setColor(QPalette::WindowText, Qt::blue);
  Label1->setPalette(blue);
  Label1->OnClick = [this] { Label1Click(); };

  Button1 = new QPushButton(QStringLiteral("点此查看消息"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(48, 128, 161, 25);
  Button1->setFocusPolicy(Qt::NoFocus);
  connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });

  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setText(QStringLiteral("×"));
  SpeedButton1->setAutoRaise(true);
  SpeedButton1->setGeometry(254, 2, 17, 17);
  SpeedButton1->hide();
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { Guarded([this] { SpeedButton1Click(); }); });

  Timer1 = new TTimer(this, 1, false);
  Timer1->OnTimer = [this] { Timer1Timer(); };
}

void TForm5::Start(const PopupMessage& message) {
  Timer1->SetEnabled(true);
  AlphaBlendValue = 255;
  ApplyOpacity();
  Top = m_workArea.Get().Height();
  Height = 0;
  const QMargins frame = FrameMargins();  // known once the window has been shown
  Width = kClientWidth + frame.left() + frame.right();
  ApplyGeometry();
  raise();
  Phase = kPhaseSlide;
  Label1->setText(QString::fromStdString(message.Text));
  ChannelId = message.ChannelId;
  MessageFlag = message.Flag;
  show();
}

void TForm5::Timer1Timer() {
  const StepResult step = AnimationStep(*this, m_workArea.Get(), m_clock.Now());
  if (step.geometryChanged) ApplyGeometry();
  if (step.drawBottomLine) DrawBottomLine();
  if (step.opacityChanged) ApplyOpacity();
  if (step.finished) {
    Timer1->SetEnabled(false);
    m_host.PollerTimer().SetEnabled(true);
  }
}

void TForm5::Label1Click() { OpenChannel(); }
void TForm5::Button1Click() { OpenChannel(); }
void TForm5::SpeedButton1Click() { close(); }

void TForm5::OpenChannel() {
  m_host.RestoreMainWindow();
  m_host.ShowChannel(ChannelId);
  close();
}

void TForm5::FormClose() {
  Timer1->SetEnabled(false);
  m_host.PollerTimer().SetEnabled(true);
}

void TForm5::closeEvent(QCloseEvent* event) {
  // The pop-up is only ever hidden, never destroyed.
  Guarded([this] { FormClose(); });
  event->accept();
}

QMargins TForm5::FrameMargins() const {
  if (!isVisible()) return {};
  const QRect frame = frameGeometry();
  const QRect client = geometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

void TForm5::ApplyGeometry() {
  m_bottomLine = false;  // a new size: the next tick that draws it brings the line back
  const QMargins m = FrameMargins();
  // A native window cannot be empty: at no height it is one pixel high.
  const int clientWidth = std::max(1, Width - m.left() - m.right());
  const int clientHeight = std::max(1, Height - m.top() - m.bottom());
  setFixedSize(clientWidth, clientHeight);
  move(Left, Top);
}

void TForm5::ApplyOpacity() {
  if (AlphaBlend) setWindowOpacity(AlphaBlendValue / 255.0);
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
