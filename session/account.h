#pragma once
// The subscriber's account: the login, the session it opens a second later and the
// logout that ends it. No widget: the login window is its view.
//
// A login reads the machine identifier off the windows' thread, once, and sends it with
// the user name and the password. The answer "2" says loginAccepted(); a second later
// the set-up opens the session's pages with the name then in the view and the identifier
// the login sent, keeps the session and says sessionOpened(). A set-up that fails goes to
// the standard error report and runs again a second later.
#include <QFutureWatcher>
#include <QObject>
#include <functional>
#include <string>

#include "runtime/service_calls.h"
#include "runtime/tick_timer.h"

namespace marovia {

// Who is logged in; empty until a login.
struct Session {
  std::string user;
  std::string machineId;
  bool operator==(const Session&) const = default;
};

class Account final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kSetUpDelayMs = 1000;

  using IdentitySource = std::function<std::string()>;
  // Opens the channel pages of a session; throws when a page cannot be opened.
  using PageOpener = std::function<void(const Session& session)>;

  // machineIdentifier runs on a thread of the pool, once per login.
  Account(ServiceCalls& service, IdentitySource machineIdentifier, PageOpener openPages);
  ~Account() override;

  // Where the set-up takes the user name from (by default the name sent with the login).
  void setUserNameSource(std::function<std::string()> source) { m_userNameSource = std::move(source); }

  // Starts a login and returns; a login already on its way makes this do nothing.
  void logIn(const std::string& user, const std::string& password);
  bool isLoggingIn() const { return m_loggingIn; }

  // The set-up's tick: opens the pages and keeps the session.
  void setUpSession();
  bool isSettingUpSession() const { return m_setUp.isEnabled(); }

  // Sends the logout of the session (empty texts before any login); done gets the
  // outcome on the windows' thread unless owner has gone.
  void logOut(QObject* owner, ServiceCalls::Done done);

  const Session& session() const { return m_session; }

 signals:
  void loggingInChanged(bool loggingIn);
  // An answer for the user: "0" as its sentence, every other answer but "2" as it stands.
  void answerShown(const std::string& text);
  // The service accepted the login; the session follows a second later.
  void loginAccepted();
  void sessionOpened(const Session& session);

 private:
  void sendLogin(const std::string& user, const std::string& password, const std::string& machineId);
  void takeAnswer(const ServiceOutcome& outcome);
  void setLoggingIn(bool loggingIn);

  ServiceCalls& m_service;
  IdentitySource m_machineIdentifier;
  PageOpener m_openPages;
  std::function<std::string()> m_userNameSource;
  std::string m_loginUser;      // of the last login
  std::string m_loginPassword;  // until it is sent
  QFutureWatcher<std::string> m_identity;
  std::string m_loginMachineId;  // read for the last login, and sent with it
  Session m_session;
  TickTimer m_setUp;
  bool m_loggingIn = false;
};

}  // namespace marovia
