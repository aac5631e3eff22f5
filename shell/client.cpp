#include "shell/client.h"

#include <QCoreApplication>

#include "browser/service_recovery.h"
#include "runtime/handler_guard.h"
#include "shell/channel_tabs.h"

namespace marovia {

Client::Client(const ClientDependencies& d)
    : m_account(d.service, d.machineIdentifier, [this](const Session& s) { m_main.tabs().openSession(s); }),
      m_main(d.serviceBase, d.browsers, d.workArea),
      m_login(m_account),
      m_alerts(d.service, d.sound, d.workArea, d.clock,
               [this](std::string_view channelId) { m_main.openChannel(channelId); }),
      m_quotes(d.serviceBase, d.browsers),
      m_channelLoader(kChannelLoaderDelayMs) {
  connect(&m_main, &MainWindow::settingsRequested, &m_settings, &SettingsDialog::present);
  connect(&m_main, &MainWindow::loginRequested, &m_login, &QDialog::exec);
  connect(&m_main, &MainWindow::closeRequested, this, [this] { guarded([this] { endSession(); }); });
  // The login hands over to its session: no poll from the acceptance to the set-up.
  connect(&m_account, &Account::loginAccepted, this, [this] { m_alerts.suspend(AlertCycle::Hold::Polls); });
  connect(&m_account, &Account::sessionOpened, this, [this] { m_alerts.resume(AlertCycle::Hold::Polls); });
  if (d.recovery != nullptr)
    connect(&m_alerts, &AlertCycle::serviceAnswered, d.recovery, &ServiceRecovery::serviceAnswered);
  connect(&m_channelLoader, &TickTimer::ticked, this, [this] { guarded([this] { onChannelLoaderTick(); }); });
  m_channelLoader.setEnabled(true);
}

void Client::start() {
  // The first cursor is read while the main window maps; the polls start when it has one.
  m_alerts.readFirstCursor();
  guarded([this] { m_quotes.load(); });
}

void Client::onChannelLoaderTick() {
  m_main.tabs().loadChannels();
  m_alerts.start();
  m_channelLoader.setEnabled(false);
}

void Client::endSession() {
  if (m_ending) return;
  m_main.tabs().stopChannels();
  m_loadingBeforeClose = m_channelLoader.isEnabled();
  m_channelLoader.setEnabled(false);
  m_alerts.suspend(AlertCycle::Hold::Everything);
  m_main.setCursor(Qt::BusyCursor);
  m_ending = true;
  m_account.logOut(this, [this](const ServiceOutcome& outcome) {
    m_ending = false;
    guarded([&] { takeLogout(outcome); });
  });
}

void Client::takeLogout(const ServiceOutcome& outcome) {
  m_main.unsetCursor();
  if (!outcome.succeeded()) {
    // The close is abandoned and the client goes on as before it, so alerts resume when
    // the service returns. The views stay stopped.
    m_channelLoader.setEnabled(m_loadingBeforeClose);
    m_alerts.resume(AlertCycle::Hold::Everything);
    outcome.textOrThrow();
  }
  m_main.hide();
  QCoreApplication::exit(0);  // not quit(): that would ask every window to close again
}

}  // namespace marovia
