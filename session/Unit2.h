#pragma once
// TForm2: the login window of the members' area. It sends the user name, the password
// and the machine identifier to the service and, once the login is accepted, reloads
// the five channel pages for the subscriber, stores the session in the main window and
// switches the poller back on.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "runtime/tick_timer.h"
#include "service/THTTPRIO.h"
#include "service/UserLogin.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace marovia {

class TForm1;

class TForm2 final : public QDialog {
 public:
  static constexpr int kClientWidth = 268;
  static constexpr int kClientHeight = 165;

  // machineIdentifier is asked afresh at every use.
  TForm2(TForm1& mainWindow, std::string serviceBase, std::function<std::string()> machineIdentifier);
  ~TForm2() override;

  // Handlers.
  void Button1Click();
  void Timer1Timer();
  void SpeedButton1Click();

  UserLoginSoapPtr GetService();

  QLabel* Panel1;
  QToolButton* SpeedButton1;
  QLabel* Label2;
  QLineEdit* Edit1;  // user name
  QLabel* Label1;
  QLineEdit* Edit2;  // password
  QPushButton* Button1;
  TickTimer* Timer1;  // the session set-up: 1000 ms, off at creation
  std::unique_ptr<THTTPRIO> HTTPRIO1;  // preset to the endpoint; unused
  std::unique_ptr<THTTPRIO> HTTPRIO2;  // preset to the endpoint; unused
  std::unique_ptr<THTTPRIO> HTTPRIO3;  // the window's own proxy component

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::string UserName() const;

  TForm1& m_main;
  std::string m_serviceBase;
  std::function<std::string()> m_machineIdentifier;
};

extern TForm2* Form2;

}  // namespace marovia
