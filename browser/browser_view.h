#pragma once
// What the windows ask of an embedded browser view: load an address, reload, stop.
// Every request returns at once; pages load in the background and what goes wrong
// while they load stays inside the view.
#include <QString>
#include <functional>
#include <string_view>

#include "core/errors.h"

class QWidget;

namespace marovia {

// A request that the view refuses at once (an address it cannot parse).
class EBrowserError : public Exception {
 public:
  using Exception::Exception;
};

class BrowserView {
 public:
  virtual ~BrowserView() = default;
  // Starts loading the address, handed over exactly as built.
  virtual void navigate(const QString& address) = 0;
  // Fetches the current page again (the plain reload).
  virtual void refresh() = 0;
  // Abandons any load in progress.
  virtual void stop() = 0;
  // The widget to place in a tab or window; its parent owns the view.
  virtual QWidget* widget() = 0;
  // Where the view tells the user, in one sentence, what it did not do for a page (a
  // form it did not send elsewhere); the main window shows it in its status bar.
  using NoticeHandler = std::function<void(const QString& sentence)>;
  virtual void setNoticeHandler(NoticeHandler handler) = 0;
};

// The two kinds of view: the plain one of the channel tabs and the hidden quotes
// window, and the quotes tab's own (quotes_view_settings.h).
enum class BrowserKind { Plain, Quotes };

// Makes a view named `name` as a child of parent. Windows take one of these so that
// tests can hand in recording fakes.
using BrowserFactory = std::function<BrowserView*(BrowserKind kind, const QString& name, QWidget* parent)>;

class ServiceRecovery;
class Clock;

// Views over Qt WebEngine that show the pages of the service at serviceBase and nothing
// else, and that no page can take from the user (service_page.h, renderer_watchdog.h).
// Their context menu is the engine's, with every entry
// working: "Save page", "Save link" and "Save image" ask where with a file dialog
// (downloads.h), "View page source" opens a window of the client with the source, and
// "Open link in new window" hands the link to the desktop's browser, as every request
// for a new window does (links with a target, window.open, middle clicks); "Open link
// in new tab", which would do the same, is left out. Links without a target load in the
// view when they are the service's. PDF files are saved where the user chooses, as
// every download is, in either kind of view. Unless recovery is null, every view
// reports its loads to it (service_recovery.h); it must outlive the factory. The views
// time their renderers' crashes by clock (the system's when null), which must outlive
// them too.
BrowserFactory webEngineBrowsers(std::string_view serviceBase, ServiceRecovery* recovery = nullptr,
                                 const Clock* clock = nullptr);

// The quotes view's navigation: when nothing is left of the address
// after trimming spaces and control characters at both ends, nothing happens;
// otherwise the untrimmed address is navigated to.
void navigateTrimmed(BrowserView& view, std::string_view address);

}  // namespace marovia
