#pragma once
// TForm5: the new-message pop-up. It rises out of the bottom edge of the work area at
// the right, holds for sixteen seconds, fades out and switches the poller back on. A
// click on its text or button brings the main window back and opens the message's
// channel. It stays above ordinary windows and never becomes the active window.
#include <QLabel>
#include <QPoint>
#include <QWidget>
#include <string>
#include <string_view>

#include "core/news_message.h"
#include "core/popup_animation.h"
#include "runtime/tick_timer.h"
#include "platform/clock.h"
#include "platform/work_area.h"
#include "platform/x11_desktop.h"

class QPushButton;
class QToolButton;

namespace marovia {

// What the pop-up needs of the main window.
class IPopupHost {
 public:
  virtual ~IPopupHost() = default;
  // The poller's timer, which the pop-up switches on when it ends.
  virtual TickTimer& PollerTimer() = 0;
  // Brings the main window back in its normal size, raised and active, from minimised,
  // maximised or behind other windows.
  virtual void RestoreMainWindow() = 0;
  // Reloads the channel's browser and makes its tab current; an id that is not one of
  // the news channels does nothing.
  virtual void ShowChannel(std::string_view channelId) = 0;
};

// A label that reports clicks. It keeps its presses: the window under it never sees
// them, so a press on the text never starts a drag.
class TClickLabel final : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> OnClick;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class TForm5 final : public QWidget, public PopupState {
 public:
  static constexpr int kClientWidth = 275;
  static constexpr int kClientHeight = 184;

  TForm5(IPopupHost& host, const WorkAreaSource& workArea, const Clock& clock);

  // Starts the pop-up with a message, from any state: the animation timer on, opaque,
  // at the bottom of the work area with no height, on top, sliding, then the texts,
  // then shown. It is no transient of the main window (showing it must not bring a
  // minimised main window back) and stays above through its window state; it never
  // takes the keyboard focus and is kept out of taskbars and pagers.
  void Start(const PopupMessage& message);

  // Handlers.
  void Timer1Timer();
  void Label1Click();
  void Button1Click();
  void SpeedButton1Click();
  void FormClose();

  // HoldStart, Phase, Left, Top, Width, Height, AlphaBlend and AlphaBlendValue come
  // from PopupState.
  std::string ChannelId;
  std::string MessageFlag;

  TClickLabel* Label1;
  QPushButton* Button1;
  QToolButton* SpeedButton1;
  TickTimer* Timer1;

  // Whether the last tick drew the bottom line (until the next full repaint).
  bool BottomLineDrawn() const { return m_bottomLine; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void OpenChannel();
  void Dismiss();
  void ApplyGeometry();
  void ApplyOpacity();
  void DrawBottomLine();
  // The frame the window manager draws around the pop-up: asked for before the first
  // showing, then kept from the last one (zero without a window manager).
  FrameExtents Frame();

  IPopupHost& m_host;
  const WorkAreaSource& m_workArea;
  const Clock& m_clock;
  FrameExtents m_frame;
  bool m_bottomLine = false;
  bool m_dragging = false;
  QPoint m_dragOffset;
};

// The process-wide reference to the pop-up.
extern TForm5* Form5;

}  // namespace marovia
