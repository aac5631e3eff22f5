/*
 * The login window as a view of Account. It builds the same fixed layout and object names as
 * TForm2, passes a click to Account::logIn with the current edits, and follows the account's
 * signals. The busy state disables the button and sets a busy cursor, answers go to the
 * information box, and an opened session closes the window. It also registers itself as the source
 * of the user name, so the session set-up reads the edit at tick time rather than at the click.
 */
#include "session/login_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "runtime/error_report.h"
#include "runtime/handler_guard.h"
#include "runtime/window_fonts.h"
#include "session/account.h"

namespace marovia {

LoginDialog::LoginDialog(Account& account)
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint), m_account(account) {
  // The object names are those of TForm2's widgets, kept for anything that looks widgets up by
  // name.
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("duzu"));
  setModal(true);
  setFixedSize(kClientWidth, kClientHeight);
  move(559, 330);
  setFont(withPixelSize(sansFont(), 11));

  // The title strip, with the window's only close button.
  auto* titleStrip = new QLabel(QStringLiteral("  duzu"), this);
  titleStrip->setObjectName(QStringLiteral("Panel1"));
  titleStrip->setGeometry(0, 0, 273, 25);
  titleStrip->setAutoFillBackground(true);
  QPalette strip = titleStrip->palette();
  strip.setColor(QPalette::Window, QColor(128, 128, 128));
  strip.setColor(QPalette::WindowText, Qt::red);
  titleStrip->setPalette(strip);
  titleStrip->setFont(withPixelSize(sansFont(), 11, true));
  titleStrip->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  auto* closeButton = new QToolButton(titleStrip);
  closeButton->setObjectName(QStringLiteral("SpeedButton1"));
  closeButton->setText(QStringLiteral("×"));
  closeButton->setAutoRaise(true);
  closeButton->setFocusPolicy(Qt::NoFocus);
  closeButton->setGeometry(248, 3, 17, 17);
  // Clicking the close button only closes the window; it does not stop a login already in flight.
  connect(closeButton, &QToolButton::clicked, this, &QDialog::close);

  auto* userLabel = new QLabel(QStringLiteral("用户名："), this);
  userLabel->setObjectName(QStringLiteral("Label2"));
  userLabel->setGeometry(24, 48, 56, 13);
  m_userName = new QLineEdit(this);
  m_userName->setObjectName(QStringLiteral("Edit1"));
  m_userName->setGeometry(80, 40, 153, 21);

  auto* passwordLabel = new QLabel(QStringLiteral("密    码："), this);
  passwordLabel->setObjectName(QStringLiteral("Label1"));
  passwordLabel->setGeometry(26, 89, 54, 13);
  m_password = new QLineEdit(this);
  m_password->setObjectName(QStringLiteral("Edit2"));
  m_password->setGeometry(80, 80, 153, 19);
  m_password->setEchoMode(QLineEdit::Password);
  m_password->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"
  m_password->setFont(withPixelSize(songFont(), 11));

  // The labels name their fields for screen readers (AT-SPI's labelled-by relation and
  // the fields' names). The password's label is spaced out to line up with the one
  // above it; the name read out is the word itself.
  userLabel->setBuddy(m_userName);
  passwordLabel->setBuddy(m_password);
  // The label's text is padded with spaces to line up with the label above. The accessible name is
  // the unpadded word, and the field takes the same name.
  passwordLabel->setAccessibleName(QStringLiteral("密码："));
  m_password->setAccessibleName(passwordLabel->accessibleName());

  m_loginButton = new QPushButton(QStringLiteral("登   录"), this);
  m_loginButton->setObjectName(QStringLiteral("Button1"));
  m_loginButton->setGeometry(104, 120, 75, 25);
  m_loginButton->setAutoDefault(false);
  m_loginButton->setDefault(false);
  // Clicks run inside guarded, like the answer display below.
  connect(m_loginButton, &QPushButton::clicked, this, [this] { guarded([this] { logIn(); }); });

  setTabOrder(m_userName, m_password);
  setTabOrder(m_password, m_loginButton);

  m_account.setUserNameSource([this] { return userName(); });  // the name at the set-up, not at the click
  // loggingInChanged drives the button and cursor for as long as a login is in flight.
  connect(&m_account, &Account::loggingInChanged, this, &LoginDialog::showBusy);
  connect(&m_account, &Account::answerShown, this,
          [](const std::string& text) { guarded([&] { showInformation(text); }); });
  // The window closes only when the session has opened, a second after acceptance, not at the
  // acceptance itself.
  connect(&m_account, &Account::sessionOpened, this, &QDialog::close);
}

std::string LoginDialog::userName() const { return m_userName->text().toStdString(); }

// A second click while a login is in flight changes nothing: Account ignores it, and showBusy has
// disabled the button anyway.
void LoginDialog::logIn() { m_account.logIn(userName(), m_password->text().toStdString()); }

void LoginDialog::showBusy(bool busy) {
  // The button is enabled exactly when no login is in flight.
  m_loginButton->setEnabled(!busy);
  if (busy) {
    setCursor(Qt::BusyCursor);
  } else {
    unsetCursor();
  }
}

void LoginDialog::keyPressEvent(QKeyEvent* event) {
  // Neither Enter nor Escape means anything here.
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->ignore();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

}  // namespace marovia
