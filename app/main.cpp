// Marovia: the desktop client of the stock-market news service.
#include "alerts/Unit5.h"
#include "app/TApplication.h"
#include "browser/web_browser.h"
#include "platform/clock.h"
#include "platform/sound_player.h"
#include "platform/work_area.h"
#include "service/UserLogin.h"
#include "session/Unit2.h"
#include "session/machine_id.h"
#include "shell/Unit1.h"
#include "shell/Unit6.h"
#include "shell/Unit7.h"
#include <QTimer>
#include <chrono>
#include <cstdio>
static void T(const char* what) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::fprintf(stderr, "TS %lld %s\n", (long long)us, what);
}

int main(int argc, char** argv) {
  using namespace marovia;
  T("main");
  TApplication application(argc, argv);
  T("app");
  application.SetTitle("Marovia");
  RegisterUserLoginSoap();

  const std::string base = ServiceBaseAddress();
  const BrowserFactory browsers = WebEngineBrowsers();
  const std::unique_ptr<ISoundPlayer> sound = CreateSoundPlayer();
  T("sound");

  application.CreateForm(Form1, base, browsers, *sound);
  T("form1");
  application.CreateForm(Form2, *Form1, base, [] { return MachineIdentifier(); });
  Form1->SetLoginWindow(Form2);
  T("form2");
  application.CreateForm(Form5, *Form1, PrimaryScreenWorkArea(), SystemClock());
  T("form5");
  application.CreateForm(Form6);
  T("form6");
  application.CreateForm(Form7, base, browsers);
  T("form7");
  QTimer::singleShot(0, [] { T("loop"); });
  return application.Run();
}
