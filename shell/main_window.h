#pragma once
// The main window: a toolbar of four buttons over six tabs, five news channels and the
// quotes page. It loads the channel pages two seconds after start-up, refreshes the
// current channel on request, opens a message's channel from the alert pop-up, keeps the
// subscriber's session, and logs it out when it closes.
//
// It is where the alerts and the login meet: attachAlerts() and attachLogin() connect
// the poller, the pop-up and the login window to it.
#include <QWidget>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "browser/browser_view.h"
#include "runtime/call_thread.h"
#include "runtime/tick_timer.h"
#include "service/user_login_client.h"

class QDialog;
class QStatusBar;
class QTabWidget;
class QToolButton;

namespace marovia {

class AlertPopup;
class LoginDialog;
class NewsPoller;
class SettingsDialog;

// Who is logged in; empty until a login.
struct Session {
  std::string user;
  std::string machineId;
};

class MainWindow final : public QWidget {
 public:
  static constexpr int kClientWidth = 805;
  static constexpr int kClientHeight = 567;
  static constexpr int kChannelLoaderDelayMs = 2000;

  // serviceBase is "http://host:port"; the views come from browsers; the client ends
  // the session when the window closes.
  MainWindow(std::string serviceBase, const BrowserFactory& browsers,
             std::unique_ptr<UserLoginClient> client);
  ~MainWindow() override;

  // A message starts the pop-up; a click on it opens the message's channel; when it
  // has faded or closed, the poller goes on. The channel loader starts the poller.
  void attachAlerts(NewsPoller& poller, AlertPopup& popup);
  // The toolbar's "duzu" shows the login window modally; an accepted login pauses the
  // poller; the session then reloads the channel pages for the subscriber.
  void attachLogin(LoginDialog& login);
  // The toolbar's "常规设置" shows the settings window.
  void attachSettings(SettingsDialog& settings);

  // The first navigation of all six views, then the poller on. A view that refuses
  // leaves the rest undone, and the channel loader tries the whole again.
  void loadChannels();
  // The channel loader's tick: loads the channels, then switches itself off.
  void onChannelLoaderTick();
  // Reloads the current tab's page; nothing for the quotes tab.
  void refreshCurrentTab();
  // Brings the window back in its normal size, raised and active, then reloads the
  // channel with this id and makes its tab current (an unknown id only restores).
  void openChannel(std::string_view channelId);
  // The subscriber's pages and session.
  void startSession(const std::string& user, const std::string& machineId);

  BrowserView& pageView(int page) const;
  int currentPage() const;
  void setCurrentPage(int page);
  const Session& session() const { return m_session; }
  bool isLoadingChannels() const { return m_channelLoader.isEnabled(); }
  // Whether the close's logout is in flight.
  bool isEndingSession() const { return m_calls.isBusy(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildToolBar();
  QTabWidget* buildPages(const BrowserFactory& browsers);
  void restore();
  // Stops the channel views, the poller, the channel loader and the pop-up, then starts
  // the logout. Its success ends the program; its failure abandons the close, with the
  // poller, the channel loader and the pop-up as they were before it.
  void endSession();
  void takeLogout(const Outcome<bool>& outcome);

  std::string m_serviceBase;
  std::unique_ptr<UserLoginClient> m_client;
  Session m_session;
  QToolButton* m_settingsButton = nullptr;
  QToolButton* m_loginButton = nullptr;
  QToolButton* m_contactButton = nullptr;
  QToolButton* m_refreshButton = nullptr;
  QTabWidget* m_tabs = nullptr;
  QStatusBar* m_statusBar = nullptr;
  std::vector<BrowserView*> m_views;  // by page
  TickTimer m_channelLoader;
  NewsPoller* m_poller = nullptr;
  AlertPopup* m_popup = nullptr;
  // What the close switched off, to switch on again when the logout fails.
  struct Running {
    bool poller = false;
    bool channelLoader = false;
    bool popup = false;
  } m_beforeClose;
  CallThread m_calls;  // after the client: ends, and waits for its call, before it
};

}  // namespace marovia
