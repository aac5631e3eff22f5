#pragma once
// The client's window set as the program builds it (shell/client.h), with a fake of the
// service's calls, recording views, a recording sound player, a fixed work area and a
// manual clock. The error report and the information box write into lists instead of
// showing boxes. A test that checks what reaches the service itself uses useNewsdesk():
// the real calls against the stand-in service, which ends after the windows.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "runtime/error_report.h"
#include "service/user_login_client.h"
#include "shell/channel_tabs.h"
#include "shell/client.h"
#include "tests/fakes/fake_service.h"
#include "tests/fakes/fakes.h"
#include "tests/fakes/newsdesk_process.h"

namespace marovia::testing {

inline constexpr const char* kBase = "http://127.0.0.1:809";
inline constexpr const char* kMachineId = "WD-WCC4N1234567";

class WindowsFixture : public ::testing::Test {
 protected:
  WindowsFixture() {
    setErrorReportSink([this](const std::string& text) { errors.push_back(text); });
    setInformationSink([this](const std::string& text) { information.push_back(text); });
    build(kBase, fake);
  }

  ~WindowsFixture() override {
    client.reset();
    realService.reset();
    newsdesk.reset();
    setErrorReportSink(nullptr);
    setInformationSink(nullptr);
  }

  // Starts newsdesk on a free port and rebuilds the windows against it with the real
  // service calls.
  void useNewsdesk() {
    newsdesk = std::make_unique<NewsdeskProcess>();
    client.reset();
    const std::string address = newsdesk->Base();
    realService = makeServiceCalls([address] { return makeUserLoginClient(address); });
    build(address, *realService);
  }

  void build(const std::string& serviceBase, ServiceCalls& service) {
    base = serviceBase;
    client.reset();
    client = std::make_unique<Client>(ClientDependencies{
        .serviceBase = serviceBase,
        .browsers = recordingBrowsers(browsers),
        .service = service,
        .sound = sound,
        .workArea = workArea,
        .clock = clock,
        .machineIdentifier =
            [this] {
              ++identifierReads;
              identifierOnWindowsThread = QThread::currentThread() == QCoreApplication::instance()->thread();
              return std::string(kMachineId);
            },
    });
  }

  // Runs the event loop until no call of the windows is on its way (the steps after each
  // have run) or only held ones are; false after 20 s.
  bool settle() {
    QElapsedTimer waited;
    waited.start();
    const auto busy = [this] {
      return poller().isCalling() || account().isLoggingIn() || client->isEndingSession();
    };
    const auto onlyHeld = [this] { return fake.inFlight() > 0 && fake.inFlight() == fake.waiting(); };
    while (busy() && !onlyHeld()) {
      if (waited.elapsed() > 20000) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();
    return true;
  }

  MainWindow& mainWindow() { return client->mainWindow(); }
  ChannelTabs& tabs() { return client->mainWindow().tabs(); }
  AlertCycle& alerts() { return client->alerts(); }
  NewsPoller& poller() { return client->alerts().poller(); }
  AlertPopup& popup() { return client->alerts().popup(); }
  Account& account() { return client->account(); }
  LoginDialog& login() { return client->login(); }
  SettingsDialog& settings() { return client->settings(); }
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
  FakeService fake;
  std::vector<std::string> errors;
  std::vector<std::string> information;
  std::atomic<int> identifierReads = 0;
  std::atomic<bool> identifierOnWindowsThread = false;
  std::string base;
  std::unique_ptr<NewsdeskProcess> newsdesk;  // before the windows: ends after them
  std::unique_ptr<ServiceCalls> realService;
  std::unique_ptr<Client> client;
};

}  // namespace marovia::testing
