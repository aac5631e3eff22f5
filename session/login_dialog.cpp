#include "session/login_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "runtime/error_report.h"
#include "runtime/handler_guard.h"
#include "runtime/window_fonts.h"

namespace marovia {
namespace {

constexpr std::string_view kEmptyCredentials = "用户名密码不能为空！";
constexpr std::string_view kReplyRefused = "0";
constexpr std::string_view kReplyAccepted = "2";

}  // namespace

LoginDialog::LoginDialog(std::unique_ptr<UserLoginClient> client,
                         std::function<std::string()> machineIdentifier)
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint),
      m_client(std::move(client)),
      m_machineIdentifier(std::move(machineIdentifier)),
      m_sessionSetup(kSessionSetupDelayMs),
      m_calls(this, [this] { m_client->cancelCalls(); }) {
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

  m_loginButton = new QPushButton(QStringLiteral("登   录"), this);
  m_loginButton->setObjectName(QStringLiteral("Button1"));
  m_loginButton->setGeometry(104, 120, 75, 25);
  m_loginButton->setAutoDefault(false);
  m_loginButton->setDefault(false);
  connect(m_loginButton, &QPushButton::clicked, this, [this] { guarded([this] { logIn(); }); });

  setTabOrder(m_userName, m_password);
  setTabOrder(m_password, m_loginButton);

  connect(&m_sessionSetup, &TickTimer::ticked, this, [this] { guarded([this] { setUpSession(); }); });
}

LoginDialog::~LoginDialog() = default;

std::string LoginDialog::userName() const { return m_userName->text().toStdString(); }

void LoginDialog::logIn() {
  if (m_calls.isBusy()) return;
  m_loginButton->setEnabled(false);
  setCursor(Qt::BusyCursor);
  m_calls.run<std::string>(
      [this, user = userName(), password = m_password->text().toStdString()] {
        return m_client->userLoginNow(
            user, password, m_machineIdentifier());  // the disk is asked off the window's thread too
      },
      [this](const Outcome<std::string>& outcome) { guarded([&] { takeAnswer(outcome); }); });
}

void LoginDialog::takeAnswer(const Outcome<std::string>& outcome) {
  m_loginButton->setEnabled(true);
  unsetCursor();
  const std::string& reply = outcome.get();
  if (reply == kReplyRefused) {
    showInformation(kEmptyCredentials);
  } else if (reply == kReplyAccepted) {
    emit loginAccepted();
    m_sessionSetup.setEnabled(true);
  } else {
    showInformation(reply);
  }
}

void LoginDialog::setUpSession() {
  // The name is the one in the edit at this moment.
  emit loggedIn(userName(), m_machineIdentifier());
  m_sessionSetup.setEnabled(false);
  close();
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
