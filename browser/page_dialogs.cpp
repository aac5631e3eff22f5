#include "browser/page_dialogs.h"

#include <QApplication>
#include <QAuthenticator>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace marovia {
namespace {

// Longer messages are cut: a page's text must not make a dialog larger than the screen.
constexpr qsizetype kMaxMessage = 1000;
constexpr int kMessageWidth = 420;

// On the windows' thread only.
int g_openDialogs = 0;
QElapsedTimer g_lastClosed;
// The window that the last page dialog closed over while it had the focus: the focus
// goes back to it, a moment later (the window system's round trip). A page that asks
// again right after its dialog closes still asks the user.
QPointer<QWidget> g_focusReturnsTo;
constexpr qint64 kFocusReturnMs = 1000;

// Whether window has the focus, or is getting it back from a page dialog.
bool hasFocus(const QWidget& window) {
  if (window.isMinimized()) return false;
  if (window.isActiveWindow()) return true;
  return QApplication::activeWindow() == nullptr && g_focusReturnsTo == &window && g_lastClosed.isValid() &&
         g_lastClosed.elapsed() < kFocusReturnMs;
}

// A title and a close button, nothing to minimise or maximise.
constexpr Qt::WindowFlags kDialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

QString hostOf(const QUrl& url) {
  const QString host = url.host();
  return host.isEmpty() ? QStringLiteral("网页") : host;
}

QLabel* messageLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("PageDialogMessage"));
  label->setTextFormat(Qt::PlainText);  // a page's text is never markup here
  label->setText(text);
  label->setWordWrap(true);
  label->setMinimumWidth(kMessageWidth / 2);
  label->setMaximumWidth(kMessageWidth);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

bool DialogRun::isStopped(const QUrl& url) const {
  return !m_stopped.isEmpty() && url.adjusted(QUrl::RemoveFragment) == m_stopped;
}

bool DialogRun::opens(Clock::time_point now) {
  if (m_lastClosed && now - *m_lastClosed <= kRunGap) {
    ++m_inRun;
  } else {
    m_inRun = 1;
  }
  return m_inRun >= kOfferFrom;
}

void DialogRun::closed(Clock::time_point now, const QUrl& url, bool stop) {
  m_lastClosed = now;
  if (stop) m_stopped = url.adjusted(QUrl::RemoveFragment);
}

QString pageDialogTitle(PageDialogKind kind, const QUrl& origin) {
  const QString host = hostOf(origin);
  switch (kind) {
    case PageDialogKind::Alert:
      return QStringLiteral("%1 提示").arg(host);
    case PageDialogKind::Confirm:
      return QStringLiteral("%1 确认").arg(host);
    case PageDialogKind::Prompt:
      return QStringLiteral("%1 请输入").arg(host);
    case PageDialogKind::Leave:
      return QStringLiteral("%1 离开网页").arg(host);
  }
  return host;
}

QString shownMessage(const QString& message) {
  if (message.size() <= kMaxMessage) return message;
  return message.left(kMaxMessage) + QStringLiteral("…");
}

bool isLookedAt(const QWidget& view) {
  const QWidget* window = view.window();
  return view.isVisible() && window != nullptr && hasFocus(*window);
}

PageDialogAnswer unaskedAnswer(PageDialogKind kind) {
  PageDialogAnswer answer;
  answer.accepted = kind == PageDialogKind::Leave;
  return answer;
}

int runOverView(QWidget& view, QDialog& dialog) {
  QWidget* window = view.window();
  if (window == nullptr || !window->isVisible()) return QDialog::Rejected;
  const bool mayTakeFocus = hasFocus(*window);
  const QPointer<QWidget> guardedWindow(window);
  // Not Qt's window modality: a window blocked by a modal dialog never gets its close
  // request, and the page would hold the whole window. Only the view is blocked.
  dialog.setWindowModality(Qt::NonModal);
  const QPointer<QWidget> guardedView(&view);
  const bool wasEnabled = view.isEnabled();
  view.setEnabled(false);
  QEventLoop loop;
  QObject::connect(&dialog, &QDialog::finished, &loop, [&loop](int result) { loop.exit(result); });
  QObject::connect(&view, &QObject::destroyed, &loop, [&loop] { loop.exit(QDialog::Rejected); });
  if (mayTakeFocus) {
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
  } else {
    dialog.setAttribute(Qt::WA_ShowWithoutActivating);
    dialog.show();
  }
  // Returns at once, rejected, when the program is ending.
  ++g_openDialogs;
  const int result = loop.exec(QEventLoop::DialogExec);
  --g_openDialogs;
  g_lastClosed.start();
  g_focusReturnsTo = mayTakeFocus ? guardedWindow : nullptr;
  // The focus goes back where the dialog took it from, whatever the window manager does.
  if (mayTakeFocus && guardedWindow) guardedWindow->activateWindow();
  if (guardedView) guardedView->setEnabled(wasEnabled);
  return result == QDialog::Accepted ? QDialog::Accepted : QDialog::Rejected;
}

std::chrono::milliseconds sinceLastPageDialog() {
  if (g_openDialogs > 0) return std::chrono::milliseconds(0);
  if (!g_lastClosed.isValid()) return std::chrono::milliseconds::max();
  return std::chrono::milliseconds(g_lastClosed.elapsed());
}

PageDialogAnswer askPageDialog(QWidget& view, PageDialogKind kind, const QUrl& origin, const QString& message,
                               const QString& defaultText, bool offerStop) {
  // Made on the heap as a child of the view's window, so that it stands over it; the
  // window may end the program (and so its children) while the dialog is up.
  QPointer<QDialog> dialog = new QDialog(view.window(), kDialogFlags);
  dialog->setObjectName(QStringLiteral("PageDialog"));
  dialog->setWindowTitle(pageDialogTitle(kind, origin));
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(messageLabel(shownMessage(message), dialog));
  QLineEdit* field = nullptr;
  if (kind == PageDialogKind::Prompt) {
    field = new QLineEdit(defaultText, dialog);
    field->setObjectName(QStringLiteral("PageDialogText"));
    field->setAccessibleName(QStringLiteral("输入内容"));
    layout->addWidget(field);
  }
  QCheckBox* stop = nullptr;
  if (offerStop) {
    stop = new QCheckBox(QStringLiteral("禁止此网页再显示对话框"), dialog);
    stop->setObjectName(QStringLiteral("StopDialogs"));
    layout->addWidget(stop);
  }
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* ok =
      buttons->addButton(kind == PageDialogKind::Leave ? QStringLiteral("离开") : QStringLiteral("确定"),
                         QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  if (kind != PageDialogKind::Alert) {
    buttons->addButton(kind == PageDialogKind::Leave ? QStringLiteral("留下") : QStringLiteral("取消"),
                       QDialogButtonBox::RejectRole);
  }
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  const bool accepted = runOverView(view, *dialog) == QDialog::Accepted;
  PageDialogAnswer answer;
  if (dialog) {
    answer.accepted = accepted;
    if (field != nullptr) answer.text = field->text();
    answer.stop = stop != nullptr && stop->isChecked();
    delete dialog;
  }
  return answer;
}

void askCredentials(QWidget& view, const QUrl& url, const QString& proxyHost, QAuthenticator& authenticator) {
  QPointer<QDialog> dialog = new QDialog(view.window(), kDialogFlags);
  dialog->setObjectName(QStringLiteral("CredentialsDialog"));
  const QString who = proxyHost.isEmpty() ? hostOf(url) : proxyHost;
  dialog->setWindowTitle(QStringLiteral("%1 要求登录").arg(who));
  auto* layout = new QVBoxLayout(dialog);
  QString text = proxyHost.isEmpty() ? QStringLiteral("网站 %1 要求提供用户名和密码。").arg(who)
                                     : QStringLiteral("代理服务器 %1 要求提供用户名和密码。").arg(who);
  if (!authenticator.realm().isEmpty())
    text += QStringLiteral("\n%1").arg(shownMessage(authenticator.realm()));
  layout->addWidget(messageLabel(text, dialog));
  auto* form = new QFormLayout;
  auto* user = new QLineEdit(dialog);
  user->setObjectName(QStringLiteral("UserName"));
  auto* password = new QLineEdit(dialog);
  password->setObjectName(QStringLiteral("Password"));
  password->setEchoMode(QLineEdit::Password);
  form->addRow(QStringLiteral("用户名(&U)："), user);
  form->addRow(QStringLiteral("密码(&P)："), password);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(dialog);
  buttons->addButton(QStringLiteral("登录"), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  const bool accepted = runOverView(view, *dialog) == QDialog::Accepted;
  if (dialog && accepted) {
    authenticator.setUser(user->text());
    authenticator.setPassword(password->text());
  } else {
    // A null authenticator refuses the challenge; one with empty fields would be sent,
    // and a strict server would ask again and again.
    authenticator = QAuthenticator();
  }
  delete dialog;
}

}  // namespace marovia
