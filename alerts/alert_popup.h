#pragma once
// The new-message pop-up. It rises out of the bottom edge of the work area at the
// right, holds for sixteen seconds, fades out and leaves the screen. A click on its text
// or its button asks for the message's channel. It stays above other windows, never
// takes the keyboard focus, and is only ever hidden, never destroyed.
#include <QLabel>
#include <QPoint>
#include <QWidget>
#include <string>

#include "core/news_message.h"
#include "core/popup_animation.h"
#include "platform/clock.h"
#include "platform/work_area.h"
#include "platform/x11_desktop.h"
#include "runtime/tick_timer.h"

class QPushButton;
class QToolButton;

namespace marovia {

class AlertPopup final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 275;
  static constexpr int kClientHeight = 184;
  static constexpr int kAnimationIntervalMs = 1;  // delivered at the timer's resolution

  // The work area is read afresh at every step; the clock times the hold.
  AlertPopup(const WorkAreaSource& workArea, const Clock& clock);

  // Starts the pop-up with a message, from any state: the animation on, opaque, at the
  // bottom of the work area with no height, on top, sliding, then the texts, then shown.
  // It is no transient of the main window (showing it must not bring a minimised main
  // window back) and is kept out of taskbars and pagers.
  void start(const PopupMessage& message);

  // One step of the animation: the slide, the hold or the fade.
  void onAnimationTick();

  // Stops the animation and hides the pop-up, keeping its texts and phase; says
  // finished(). What a close does, by any means.
  void dismiss();

  // Pauses or resumes the animation where it is (the main window's close pauses it).
  void setAnimating(bool animating) { m_animation.setEnabled(animating); }
  bool isAnimating() const { return m_animation.isEnabled(); }

  const PopupState& state() const { return m_state; }
  const std::string& channelId() const { return m_channelId; }
  QString text() const { return m_text->text(); }
  // Whether the last step drew the bottom line (until the next full repaint).
  bool bottomLineDrawn() const { return m_bottomLine; }

 signals:
  // A click on the text or the button. Whoever opens the channel dismisses the pop-up
  // once it has; a failure leaves the pop-up as it is.
  void channelRequested(const std::string& channelId);
  // The fade has ended or the pop-up was closed: the poller may go on.
  void finished();
  // The animation went from one phase to the next (the slide ended, the hold ended).
  void phaseChanged(Phase phase);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void applyGeometry();
  void applyOpacity();
  void drawBottomLine();
  // The frame the window manager draws around the pop-up: asked for before the first
  // showing, then kept from the last one (zero without a window manager).
  FrameExtents frame();
  // A length of the surface's design in the screen's device pixels, rounded up.
  int devicePixels(int logical) const;
  // The window's outer size in logical pixels, as the outline is drawn.
  QSize outerSize() const;
  // The smallest outer height the slide may have: the frame with one row of client
  // area, or with the client height the window manager was seen to keep the window at.
  int slideFloor() const;

  const WorkAreaSource& m_workArea;
  const Clock& m_clock;
  PopupState m_state;  // in the screen's device pixels
  std::string m_channelId;
  QLabel* m_text;
  QPushButton* m_openButton;
  QToolButton* m_closeButton;
  TickTimer m_animation;
  FrameExtents m_frame;
  int m_heldClientHeight = 0;  // the client height the window manager would not go below
  bool m_bottomLine = false;
  bool m_dragging = false;
  QPoint m_dragOffset;
};

}  // namespace marovia
