// Marovia: the desktop client of the stock-market news service.
#include "alerts/Unit5.h"
#include "runtime/application.h"
#include "browser/engine_flags.h"
#include "browser/web_browser.h"
#include "platform/clock.h"
#include "platform/sound_player.h"
#include "platform/work_area.h"
#include "platform/x11_desktop.h"
#include "service/UserLogin.h"
#include "session/Unit2.h"
#include "identity/machine_id.h"
#include "shell/Unit1.h"
#include "shell/Unit6.h"
#include "shell/Unit7.h"

int main(int argc, char** argv) {
  using namespace marovia;
  preferX11OnWayland();
  ConfigureBrowserEngine();  // before the application object: the engine reads it once
  Application application(argc, argv);
  application.SetTitle("Marovia");
  RegisterUserLoginSoap();

  const std::string base = ServiceBaseAddress();
  const BrowserFactory browsers = WebEngineBrowsers();
  const std::unique_ptr<SoundPlayer> sound = createSoundPlayer();

  application.CreateForm(Form1, base, browsers, *sound);
  application.CreateForm(Form2, *Form1, base, [] { return machineIdentifier(); });
  Form1->SetLoginWindow(Form2);
  application.CreateForm(Form5, *Form1, primaryScreenWorkArea(), systemClock());
  application.CreateForm(Form6);
  application.CreateForm(Form7, base, browsers);
  return application.Run();
}
