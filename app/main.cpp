// Marovia: the desktop client of the stock-market news service. This file makes the
// windows, in order, and wires them together; they are destroyed in reverse order when
// the event loop ends.
#include <memory>

#include "alerts/alert_popup.h"
#include "alerts/news_poller.h"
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
#include "runtime/handler_guard.h"
#include "service/user_login_client.h"
#include "session/login_dialog.h"
#include "shell/main_window.h"
#include "shell/quotes_preloader.h"
#include "shell/settings_dialog.h"

int main(int argc, char** argv) {
  using namespace marovia;
  preferX11OnWayland();      // before the application object: the platform is chosen once
  configureBrowserEngine();  // likewise for the engine
  Application application(argc, argv);
  application.setTitle("Marovia");
  installChineseTranslations(application);  // before any window: Qt's and the engine's own texts

  const std::string base = serviceBaseAddress();
  // Pages that found no service load again when it answers.
  ServiceRecovery recovery(base);
  const BrowserFactory browsers = webEngineBrowsers(base, &recovery);
  const std::unique_ptr<SoundPlayer> sound = createSoundPlayer();

  MainWindow mainWindow(base, browsers, makeUserLoginClient(base));
  NewsPoller poller(makeUserLoginClient(base), *sound);
  LoginDialog login(makeUserLoginClient(base), [] { return machineIdentifier(); });
  AlertPopup popup(primaryScreenWorkArea(), systemClock());
  SettingsDialog settings;
  QuotesPreloader quotes(base, browsers);

  mainWindow.attachAlerts(poller, popup);
  mainWindow.attachLogin(login);
  mainWindow.attachSettings(settings);
  QObject::connect(&poller, &NewsPoller::serviceAnswered, &recovery, &ServiceRecovery::serviceAnswered);

  // The first cursor is read while the window maps; the poller starts when it has one.
  poller.readFirstCursor();
  guarded([&quotes] { quotes.load(); });
  return application.run(mainWindow);
}
