#pragma once
// The dialogs that pages ask for (alert, confirm, prompt, the question before leaving a
// page, a server's request for a user name and password), asked in Chinese and modal to
// the page's view only: the rest of the window, its tabs and its close button stay
// usable, so no page can lock the user out. A page that opens dialog after dialog is
// offered, from the third in a row, to stop its further dialogs.
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

class QAuthenticator;
class QDialog;
class QWidget;

namespace marovia {

// When a page's dialogs come one after the other, and whether the user stopped them.
// Dialogs form a run while each opens within kRunGap of the previous one's close; from
// the third of a run on, the dialog offers to stop the page's further dialogs. Stopped
// dialogs are those of the same address (without its fragment): a page that reloads
// itself stays stopped, another page of the view asks again.
class DialogRun {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kRunGap{5};
  static constexpr int kOfferFrom = 3;

  // Whether the dialogs of the page at url were stopped: it is answered at once as
  // cancelled, without a dialog.
  bool isStopped(const QUrl& url) const;
  // A dialog opens at `now`: whether it offers to stop the page's dialogs.
  bool opens(Clock::time_point now);
  // It closed at `now`; stop: the user asked to stop the dialogs of the page at url.
  void closed(Clock::time_point now, const QUrl& url, bool stop);

 private:
  int m_inRun = 0;
  std::optional<Clock::time_point> m_lastClosed;
  QUrl m_stopped;
};

enum class PageDialogKind { Alert, Confirm, Prompt, Leave };

struct PageDialogAnswer {
  bool accepted = false;
  QString text;       // what was typed into a prompt
  bool stop = false;  // stop the page's further dialogs
};

// The Chinese title of a page's dialog: the page's host and what the dialog is.
QString pageDialogTitle(PageDialogKind kind, const QUrl& origin);

// A page's message as a dialog shows it: plain text, cut to a length that fits on the
// screen.
QString shownMessage(const QString& message);

// Whether the user is looking at view: it is shown (the current tab of a shown window),
// and its window is neither minimised nor behind another one (it is the active window).
// A page the user is not looking at gets no dialog: nothing pops up over what the user
// is reading, or alone on the desktop.
bool isLookedAt(const QWidget& view);

// The answer a page gets without a dialog: cancel, and leave for the question before
// leaving a page (which must never keep the user).
PageDialogAnswer unaskedAnswer(PageDialogKind kind);

// Asks the page's question in a dialog over view and waits for the answer, modal to
// view alone (view is disabled meanwhile). offerStop adds the check box that stops the
// page's further dialogs. When view's window is hidden, nobody could see the dialog: the
// answer is cancel, at once.
PageDialogAnswer askPageDialog(QWidget& view, PageDialogKind kind, const QUrl& origin, const QString& message,
                               const QString& defaultText, bool offerStop);

// Asks for the user name and password that url (or, when proxyHost is not empty, that
// proxy) requires, modal to view alone. Filled in, the authenticator carries them; on
// Cancel it is made null, which refuses the challenge.
void askCredentials(QWidget& view, const QUrl& url, const QString& proxyHost, QAuthenticator& authenticator);

// Shows dialog over view, modal to view alone, and waits until it is done; its result.
// Rejected at once when view's window is hidden. The dialog takes the focus only from
// an active window: it never becomes the active window while view's is not.
int runOverView(QWidget& view, QDialog& dialog);

// How long ago the last of the pages' dialogs closed anywhere (zero while one is up; the
// largest duration when none has been). The engine asks for these dialogs from within
// its own work and waits for the answer, so meanwhile every page of every view waits
// too (no script answers, no page loads), and the engine may take a few seconds after
// the dialog to catch up.
std::chrono::milliseconds sinceLastPageDialog();

}  // namespace marovia
