#pragma once
// The main window: a toolbar of four buttons over the channel tabs and a status bar. The
// buttons ask for the settings and the login windows or refresh the current channel; a
// close is asked of whoever ends the session (closeRequested) and never closes the
// window by itself.
#include <QWidget>
#include <array>
#include <optional>
#include <string_view>

#include "browser/browser_view.h"
#include "platform/work_area.h"

class QStatusBar;
class QToolButton;

namespace marovia {

class ChannelTabs;

class MainWindow final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 805;
  static constexpr int kClientHeight = 567;
  static constexpr QPoint kDesignPosition{265, 156};

  // serviceBase is "http://host:port"; the tabs' views come from browsers. The window
  // opens at its designed place and size where they fit in the work area.
  MainWindow(std::string serviceBase, const BrowserFactory& browsers, const WorkAreaSource& workArea);

  ChannelTabs& tabs() const { return *m_tabs; }
  QStatusBar& statusBar() const { return *m_statusBar; }

  // Brings the window back in its normal size, raised and active, then reloads the
  // channel with this id and makes its tab current (an unknown id only restores).
  void openChannel(std::string_view channelId);

 signals:
  void settingsRequested();
  void loginRequested();
  // The user, the window manager or the desktop asked the window to close.
  void closeRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildToolBar();
  // The toolbar's buttons and the status bar as large as their text needs.
  void fitBarsToText();
  void restore();
  // The designed place and size, moved and made smaller where they would leave the work
  // area with this frame around the window.
  WindowGeometry fitted(const FrameExtents& frame) const;
  void placeInWorkArea(const FrameExtents& frame);
  bool fitsInWorkArea() const;
  // The frame the window manager has said it draws around the window, in logical pixels.
  std::optional<FrameExtents> announcedFrame() const;

  const WorkAreaSource& m_workArea;
  FrameExtents m_frame;   // the one the window was last placed with
  bool m_placed = false;  // by the first showing
  QWidget* m_toolBar = nullptr;
  std::array<QToolButton*, 4> m_toolButtons{};  // from the left
  ChannelTabs* m_tabs = nullptr;
  QStatusBar* m_statusBar = nullptr;
};

}  // namespace marovia
