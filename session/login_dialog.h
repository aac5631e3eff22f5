#pragma once
// The login window of the members' area. It sends the user name, the password and the
// machine identifier to the service; an accepted login says loginAccepted() at once and,
// a second later, loggedIn() with the session, then the window closes.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "runtime/call_thread.h"
#include "runtime/tick_timer.h"
#include "service/user_login_client.h"

class QLineEdit;
class QPushButton;

namespace marovia {

class LoginDialog final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 268;
  static constexpr int kClientHeight = 165;
  static constexpr int kSessionSetupDelayMs = 1000;

  // machineIdentifier is asked afresh at every use.
  LoginDialog(std::unique_ptr<UserLoginClient> client, std::function<std::string()> machineIdentifier);
  ~LoginDialog() override;

  // The login button: starts the UserLoginNow call and returns; the window shows it is
  // busy until the answer. "0" and every answer but "2" are shown to the user; "2"
  // accepts the login; a failed call goes to the standard error report.
  void logIn();
  bool isLoggingIn() const { return m_calls.isBusy(); }

  // The session set-up a second after an accepted login: says loggedIn() with the user
  // name in the edit now and the machine identifier, then closes the window.
  void setUpSession();
  bool isSettingUpSession() const { return m_sessionSetup.isEnabled(); }

 signals:
  // The service accepted the login; the session follows a second later.
  void loginAccepted();
  void loggedIn(const std::string& user, const std::string& machineId);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::string userName() const;
  void takeAnswer(const Outcome<std::string>& outcome);

  std::unique_ptr<UserLoginClient> m_client;
  std::function<std::string()> m_machineIdentifier;
  QLineEdit* m_userName;
  QLineEdit* m_password;
  QPushButton* m_loginButton;
  TickTimer m_sessionSetup;
  CallThread m_calls;  // after the client: ends, and waits for its call, before it
};

}  // namespace marovia
