#pragma once
// The client's window set, made and wired in one place: the program and the window
// tests both build it from the same dependencies.
//
// It holds the two jobs that span the windows: the channel loader (two seconds after
// start-up the channels load and the alert cycle starts) and the end of the session (a
// close stops the channel views, suspends the alert cycle and the loader and sends the
// logout; its success ends the program, its failure reports it and resumes them).
#include <QObject>
#include <string>

#include "alerts/alert_cycle.h"
#include "browser/browser_view.h"
#include "runtime/service_calls.h"
#include "runtime/tick_timer.h"
#include "session/account.h"
#include "session/login_dialog.h"
#include "shell/main_window.h"
#include "shell/quotes_preloader.h"
#include "shell/settings_dialog.h"

namespace marovia {

class ServiceRecovery;

struct ClientDependencies {
  std::string serviceBase;  // "http://host:port"
  BrowserFactory browsers;
  ServiceCalls& service;
  SoundPlayer& sound;
  const WorkAreaSource& workArea;
  const Clock& clock;
  Account::IdentitySource machineIdentifier;
  ServiceRecovery* recovery = nullptr;  // told when the service answers a poll
};

class Client final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kChannelLoaderDelayMs = 2000;

  // Makes the windows in order (main window, login window, pop-up, settings window,
  // hidden quotes window) and wires them.
  explicit Client(const ClientDependencies& dependencies);

  // Reads the first cursor and starts the hidden quotes window's page.
  void start();

  // The channel loader's tick: loads the channels, starts the alert cycle, then
  // switches itself off. A view that refuses leaves it on to try the whole again.
  void onChannelLoaderTick();
  bool isLoadingChannels() const { return m_channelLoader.isEnabled(); }

  // The close: see above. A close while the logout is on its way does nothing.
  void endSession();
  bool isEndingSession() const { return m_ending; }

  Account& account() { return m_account; }
  MainWindow& mainWindow() { return m_main; }
  LoginDialog& login() { return m_login; }
  AlertCycle& alerts() { return m_alerts; }
  SettingsDialog& settings() { return m_settings; }
  QuotesPreloader& quotes() { return m_quotes; }

 private:
  void takeLogout(const ServiceOutcome& outcome);

  Account m_account;
  MainWindow m_main;
  LoginDialog m_login;
  AlertCycle m_alerts;
  SettingsDialog m_settings;
  QuotesPreloader m_quotes;
  TickTimer m_channelLoader;
  bool m_ending = false;
  bool m_loadingBeforeClose = false;
};

}  // namespace marovia
