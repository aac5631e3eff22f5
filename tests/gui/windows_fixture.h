#pragma once
// The main window, the pop-up and the settings window built with recording views, a
// recording sound player, a fixed work area and a manual clock. The error report and
// the information box write into lists instead of showing boxes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "alerts/Unit5.h"
#include "runtime/error_report.h"
#include "service/UserLogin.h"
#include "shell/Unit1.h"
#include "shell/Unit6.h"
#include "tests/fakes/fakes.h"

namespace marovia::testing {

// Nothing listens on port 1 of the loopback: every call fails at once.
inline constexpr const char* kNoService = "http://127.0.0.1:1";

class WindowsFixture : public ::testing::Test {
 protected:
  explicit WindowsFixture(std::string serviceBase = kNoService) { Build(std::move(serviceBase)); }

  ~WindowsFixture() override {
    Form6 = nullptr;
    Form5 = nullptr;
    Form1 = nullptr;
    form6.reset();
    form5.reset();
    form1.reset();
    setErrorReportSink(nullptr);
    setInformationSink(nullptr);
  }

  // Rebuilds the windows against another service base address.
  void Build(std::string serviceBase) {
    RegisterUserLoginSoap();
    setErrorReportSink([this](const std::string& text) { errors.push_back(text); });
    setInformationSink([this](const std::string& text) { information.push_back(text); });
    form6.reset();
    form5.reset();
    form1.reset();
    form1 = std::make_unique<TForm1>(serviceBase, RecordingBrowsers(browsers), sound);
    Form1 = form1.get();
    form5 = std::make_unique<TForm5>(*form1, workArea, clock);
    Form5 = form5.get();
    form6 = std::make_unique<TForm6>();
    Form6 = form6.get();
  }

  BrowserLog browsers;
  RecordingSoundPlayer sound;
  FixedWorkArea workArea{WorkArea{0, 0, 1280, 1000}};
  ManualClock clock;
  std::vector<std::string> errors;
  std::vector<std::string> information;
  std::unique_ptr<TForm1> form1;
  std::unique_ptr<TForm5> form5;
  std::unique_ptr<TForm6> form6;
};

}  // namespace marovia::testing
