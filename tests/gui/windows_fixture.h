#pragma once
// The client's windows, made and wired as the program makes them, with recording views,
// a recording sound player, a fixed work area and a manual clock. The error report and
// the information box write into lists instead of showing boxes. Tests that talk to a
// service start newsdesk with useService(); it ends after the windows.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QToolButton>
#include <memory>
#include <string>
#include <vector>

#include "alerts/alert_popup.h"
#include "alerts/news_poller.h"
#include "runtime/error_report.h"
#include "service/user_login_client.h"
#include "session/login_dialog.h"
#include "shell/main_window.h"
#include "shell/settings_dialog.h"
#include "tests/fakes/fakes.h"
#include "tests/fakes/newsdesk_process.h"

namespace marovia::testing {

// Nothing listens on port 1 of the loopback: every call fails at once.
inline constexpr const char* kNoService = "http://127.0.0.1:1";
inline constexpr const char* kMachineId = "WD-WCC4N1234567";

struct Windows {
  Windows(const std::string& base, BrowserLog& browsers, SoundPlayer& sound, const WorkAreaSource& workArea,
          const Clock& clock, std::function<std::string()> machineIdentifier)
      : main(base, recordingBrowsers(browsers), makeUserLoginClient(base)),
        poller(makeUserLoginClient(base), sound),
        login(makeUserLoginClient(base), std::move(machineIdentifier)),
        popup(workArea, clock) {
    main.attachAlerts(poller, popup);
    main.attachLogin(login);
    main.attachSettings(settings);
  }
  MainWindow main;
  NewsPoller poller;
  LoginDialog login;
  AlertPopup popup;
  SettingsDialog settings;
};

class WindowsFixture : public ::testing::Test {
 protected:
  WindowsFixture() {
    setErrorReportSink([this](const std::string& text) { errors.push_back(text); });
    setInformationSink([this](const std::string& text) { information.push_back(text); });
    build(kNoService);
  }

  ~WindowsFixture() override {
    windows.reset();
    service.reset();
    setErrorReportSink(nullptr);
    setInformationSink(nullptr);
  }

  // Starts newsdesk on a free port and rebuilds the windows against it.
  void useService() {
    service = std::make_unique<NewsdeskProcess>();
    build(service->Base());
  }

  void build(const std::string& serviceBase) {
    base = serviceBase;
    windows.reset();
    windows = std::make_unique<Windows>(serviceBase, browsers, sound, workArea, clock, [this] {
      ++identifierReads;
      return std::string(kMachineId);
    });
  }

  // Runs the event loop until no window has a service call in flight (the steps after
  // each call have then run); false after 20 s.
  bool settle() {
    QElapsedTimer waited;
    waited.start();
    while (poller().isCalling() || login().isLoggingIn() || mainWindow().isEndingSession()) {
      if (waited.elapsed() > 20000) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();
    return true;
  }

  MainWindow& mainWindow() { return windows->main; }
  NewsPoller& poller() { return windows->poller; }
  LoginDialog& login() { return windows->login; }
  AlertPopup& popup() { return windows->popup; }
  SettingsDialog& settings() { return windows->settings; }
  // A widget of a window by its object name.
  template <class T>
  static T* child(QWidget& window, const char* name) {
    T* widget = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  BrowserLog browsers;
  RecordingSoundPlayer sound;
  FixedWorkArea workArea{WorkArea{0, 0, 1280, 1000}};
  ManualClock clock;
  std::vector<std::string> errors;
  std::vector<std::string> information;
  int identifierReads = 0;
  std::string base;
  std::unique_ptr<NewsdeskProcess> service;  // declared before the windows: ends after them
  std::unique_ptr<Windows> windows;
};

}  // namespace marovia::testing
