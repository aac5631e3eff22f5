#include "session/account.h"

#include <QtConcurrent/QtConcurrentRun>
#include <utility>

#include "runtime/handler_guard.h"

namespace marovia {
namespace {

constexpr std::string_view kEmptyCredentials = "用户名密码不能为空！";
constexpr std::string_view kReplyRefused = "0";
constexpr std::string_view kReplyAccepted = "2";

}  // namespace

Account::Account(ServiceCalls& service, IdentitySource machineIdentifier, PageOpener openPages)
    : m_service(service),
      m_machineIdentifier(std::move(machineIdentifier)),
      m_openPages(std::move(openPages)),
      m_setUp(kSetUpDelayMs) {
  connect(&m_setUp, &TickTimer::ticked, this, [this] { guarded([this] { setUpSession(); }); });
  connect(&m_identity, &QFutureWatcher<std::string>::finished, this, [this] {
    m_loginMachineId.clear();  // an identifier that failed is sent empty
    guarded([this] { m_loginMachineId = m_identity.result(); });
    sendLogin(m_loginUser, std::exchange(m_loginPassword, {}), m_loginMachineId);
  });
}

// A read of the disk still on its way finishes on the pool; nobody takes its value.
Account::~Account() = default;

void Account::setLoggingIn(bool loggingIn) {
  m_loggingIn = loggingIn;
  emit loggingInChanged(loggingIn);
}

void Account::logIn(const std::string& user, const std::string& password) {
  if (m_loggingIn) return;
  setLoggingIn(true);
  m_loginUser = user;
  m_loginPassword = password;
  // The disk may take seconds to answer (a device's time-out): not on the windows' thread.
  m_identity.setFuture(QtConcurrent::run(m_machineIdentifier));
}

void Account::sendLogin(const std::string& user, const std::string& password, const std::string& machineId) {
  m_service.call(UserLoginNow{user, password, machineId}, this, [this](const ServiceOutcome& outcome) {
    setLoggingIn(false);
    guarded([&] { takeAnswer(outcome); });
  });
}

void Account::takeAnswer(const ServiceOutcome& outcome) {
  const std::string& reply = outcome.textOrThrow();
  if (reply == kReplyRefused) {
    emit answerShown(std::string(kEmptyCredentials));
  } else if (reply == kReplyAccepted) {
    if (m_setUp.isEnabled()) return;  // a second acceptance before the set-up changes nothing
    emit loginAccepted();
    m_setUp.setEnabled(true);
  } else {
    emit answerShown(reply);
  }
}

void Account::setUpSession() {
  // The name is the one in the view at this moment; a failure leaves the timer on.
  const Session session{m_userNameSource ? m_userNameSource() : m_loginUser, m_loginMachineId};
  m_openPages(session);
  m_session = session;
  m_setUp.setEnabled(false);
  emit sessionOpened(session);
}

void Account::logOut(QObject* owner, ServiceCalls::Done done) {
  m_service.call(UserExitNow{m_session.user, m_session.machineId}, owner, std::move(done));
}

}  // namespace marovia
