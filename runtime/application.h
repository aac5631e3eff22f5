#pragma once
// The application object: its title, the fixed window set, the event loop and the end.
//
// Windows are created once each, in the order of the CreateForm calls, hidden; each
// window's FormCreate (if it has one) runs to completion through the handler guard
// before the next window is created. The first window is the main window: Run shows
// it and dispatches events until Terminate; then the windows are destroyed in reverse
// order of creation, each after its FormDestroy (if it has one).
#include <QApplication>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/handler_guard.h"

class QWidget;

namespace marovia {

// The application title: the title of every standard error report.
const std::string& applicationTitle();

class Application final : public QApplication {
 public:
  Application(int& argc, char** argv);
  ~Application() override;

  void SetTitle(const std::string& title);
  const std::string& Title() const { return applicationTitle(); }

  // Creates a window of class T with the given constructor arguments, stores it in
  // ref (the process-wide reference) before its create handler runs, then runs it.
  template <class T, class... Args>
  void CreateForm(T*& ref, Args&&... args) {
    auto form = std::make_unique<T>(std::forward<Args>(args)...);
    ref = form.get();
    T* raw = form.get();
    if constexpr (requires { raw->FormCreate(); }) {
      guarded([raw] { raw->FormCreate(); });
    }
    Adopt(std::move(form), [raw] {
      if constexpr (requires { raw->FormDestroy(); }) {
        guarded([raw] { raw->FormDestroy(); });
      }
    }, [&ref] { ref = nullptr; });
  }

  // Shows the main window and runs the event loop; returns the exit code (0).
  int Run();

  // Ends the event loop; the windows are then destroyed in reverse order. Used by the
  // main window's completed close, by the end of the desktop session and by SIGTERM,
  // SIGINT or SIGHUP,
  // the last two without the main window's close handler.
  void Terminate();

  static Application* Instance();

 private:
  struct Form {
    std::unique_ptr<QWidget> window;
    std::function<void()> destroyHandler;
    std::function<void()> clearReference;
  };
  void Adopt(std::unique_ptr<QWidget> window, std::function<void()> destroyHandler,
             std::function<void()> clearReference);
  void DestroyForms();
  void WatchTerminationSignals();

  std::vector<Form> m_forms;
};

}  // namespace marovia
