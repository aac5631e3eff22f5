/*
 * The login window, with its widgets at fixed pixel positions, which calls the service
 * synchronously on the windows' thread. The button sends the user name, the password and a fresh
 * machine identifier. The reply "0" shows the empty-credentials sentence. The reply "2" switches
 * the main window's timer off and this window's one-second timer on. Any other reply is shown as
 * it stands. On the tick, Timer1Timer points each channel page, in navigation order, at its
 * per-user news list, stores the user and identifier on the main window, swaps the timers back and
 * closes.
 */
#include "session/Unit2.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "runtime/error_report.h"
#include "runtime/handler_guard.h"
#include "runtime/window_fonts.h"
#include "shell/Unit1.h"
#include "core/channels.h"

namespace marovia {

TForm2* Form2 = nullptr;

namespace {

constexpr std::string_view kEmptyCredentials = "用户名密码不能为空！";
constexpr std::string_view kReplyRefused = "0";
constexpr std::string_view kReplyAccepted = "2";

}  // namespace

TForm2::TForm2(TForm1& mainWindow, std::string serviceBase, std::function<std::string()> machineIdentifier)
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint),
      HTTPRIO1(std::make_unique<THTTPRIO>()),
      HTTPRIO2(std::make_unique<THTTPRIO>()),
      HTTPRIO3(std::make_unique<THTTPRIO>()),
      m_main(mainWindow),
      m_serviceBase(std::move(serviceBase)),
      m_machineIdentifier(std::move(machineIdentifier)) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("duzu"));
  setModal(true);
  setFixedSize(kClientWidth, kClientHeight);
  move(559, 330);
  setFont(withPixelSize(sansFont(), 11));
  // HTTPRIO1 and HTTPRIO2 get the endpoint here; the calls themselves go through GetService and
  // HTTPRIO3.
  const std::string endpoint = m_serviceBase + std::string(kEndpointPath);
  HTTPRIO1->SetURL(endpoint);
  HTTPRIO2->SetURL(endpoint);

  Panel1 = new QLabel(QStringLiteral("  duzu"), this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(0, 0, 273, 25);
  Panel1->setAutoFillBackground(true);
  QPalette strip = Panel1->palette();
  strip.setColor(QPalette::Window, QColor(128, 128, 128));
  strip.setColor(QPalette::WindowText, Qt::red);
  Panel1->setPalette(strip);
  Panel1->setFont(withPixelSize(sansFont(), 11, true));
  Panel1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  SpeedButton1 = new QToolButton(Panel1);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setText(QStringLiteral("×"));
  SpeedButton1->setAutoRaise(true);
  SpeedButton1->setFocusPolicy(Qt::NoFocus);
  SpeedButton1->setGeometry(248, 3, 17, 17);
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButton1Click(); }); });

  Label2 = new QLabel(QStringLiteral("用户名："), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(24, 48, 56, 13);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(80, 40, 153, 21);

  Label1 = new QLabel(QStringLiteral("密    码："), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(26, 89, 54, 13);
  Edit2 = new QLineEdit(this);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  Edit2->setGeometry(80, 80, 153, 19);
  Edit2->setEchoMode(QLineEdit::Password);
  Edit2->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"
  Edit2->setFont(withPixelSize(songFont(), 11));

  Button1 = new QPushButton(QStringLiteral("登   录"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(104, 120, 75, 25);
  // Neither auto-default nor default, so Enter never presses the button; this matches
  // keyPressEvent below.
  Button1->setAutoDefault(false);
  Button1->setDefault(false);
  connect(Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });

  setTabOrder(Edit1, Edit2);
  setTabOrder(Edit2, Button1);

  // Created switched off; only an accepted login turns it on.
  Timer1 = new TickTimer(this, 1000, false);
  Timer1->OnTimer = [this] { Timer1Timer(); };
}

TForm2::~TForm2() = default;

UserLoginSoapPtr TForm2::GetService() {
  // A service interface is obtained anew on every call, over the window's own HTTPRIO3.
  return GetUserLoginSoap(false, m_serviceBase + std::string(kEndpointPath), HTTPRIO3.get());
}

std::string TForm2::UserName() const { return Edit1->text().toStdString(); }

void TForm2::Button1Click() {
  const UserLoginSoapPtr service = GetService();
  // The identifier is read once per click, before the blocking call.
  const std::string machineId = m_machineIdentifier();
  // This blocks the window until the service answers or the call throws; guarded around the click
  // handler receives any throw.
  const std::string reply = service->UserLoginNow(UserName(), Edit2->text().toStdString(), machineId);
  if (reply == kReplyRefused) {
    showInformation(kEmptyCredentials);
  } else if (reply == kReplyAccepted) {
    // The main window's timer stays off from the acceptance until the tick below turns it back on.
    m_main.Timer1->SetEnabled(false);
    Timer1->SetEnabled(true);
  } else {
    showInformation(reply);
  }
}

void TForm2::Timer1Timer() {
  // The name is the one in the edit at this tick, and the identifier is taken afresh
  // for every address.
  for (const int page : kNavigationOrder) {
    const Channel& channel = kChannels[static_cast<std::size_t>(page)];
    const std::string address =
        perUserNewsListAddress(m_serviceBase, channel.nid, UserName(), m_machineIdentifier());
    m_main.PageBrowser(page).Navigate(QString::fromStdString(address));
  }
  m_main.SessionUser = UserName();
  m_main.MachineId = m_machineIdentifier();
  // The timer is switched off before close() so that it does not tick again.
  Timer1->SetEnabled(false);
  m_main.Timer1->SetEnabled(true);
  close();
}

void TForm2::SpeedButton1Click() { close(); }

void TForm2::keyPressEvent(QKeyEvent* event) {
  // Neither Enter nor Escape means anything here.
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Ignoring the key and skipping QDialog's handler keeps Escape from rejecting the dialog and
      // Enter from pressing a button.
      event->ignore();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

}  // namespace marovia
