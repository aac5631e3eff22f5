// Marovia: the desktop client of the stock-market news service. This file makes what the
// window set depends on, then the window set itself (shell/client.h), and runs it.
#include <memory>

#include "browser/browser_view.h"
#include "browser/engine_flags.h"
#include "browser/service_recovery.h"
#include "browser/translations.h"
#include "identity/machine_id.h"
#include "platform/clock.h"
#include "platform/sound_player.h"
#include "platform/work_area.h"
#include "platform/x11_desktop.h"
#include "runtime/application.h"
#include "runtime/program_arguments.h"
#include "runtime/service_calls.h"
#include "service/user_login_client.h"
#include "shell/client.h"
#include "shell/window_accessibility.h"

int main(int argc, char** argv) {
  using namespace marovia;
  preferX11OnWayland();                    // before the application object: the platform is chosen once
  configureBrowserEngine();                // likewise for the engine
  ProgramArguments arguments(argc, argv);  // the program's name alone: no option acts
  Application application(arguments.argc(), arguments.argv());
  application.setTitle("Marovia");
  installChineseTranslations(application);  // before any window: Qt's and the engine's own texts
  installWindowAccessibility();             // likewise: the roles screen readers see

  const std::string base = serviceBaseAddress();
  // Pages that found no service load again when it answers.
  ServiceRecovery recovery(base);
  const std::unique_ptr<ServiceCalls> service =
      makeServiceCalls([base] { return makeUserLoginClient(base); });
  const std::unique_ptr<SoundPlayer> sound = createSoundPlayer();

  Client client({.serviceBase = base,
                 .browsers = webEngineBrowsers(base, &recovery),
                 .service = *service,
                 .sound = *sound,
                 .workArea = primaryScreenWorkArea(),
                 .clock = systemClock(),
                 .machineIdentifier = [] { return machineIdentifier(); },
                 .recovery = &recovery});
  client.start();
  return application.run(client.mainWindow());
}
