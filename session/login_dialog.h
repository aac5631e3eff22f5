#pragma once
// The login window of the members' area: the view of the account. Its button sends the
// user name and the password; while the login is on its way the window shows it is busy.
// Answers other than the acceptance are shown in the information box; the window closes
// when the session has opened.
#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

namespace marovia {

class Account;

class LoginDialog final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 268;
  static constexpr int kClientHeight = 165;

  explicit LoginDialog(Account& account);

  // The login button.
  void logIn();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::string userName() const;
  void showBusy(bool busy);

  Account& m_account;
  QLineEdit* m_userName;
  QLineEdit* m_password;
  QPushButton* m_loginButton;
};

}  // namespace marovia
