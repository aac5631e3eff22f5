#pragma once
// Runs blocking calls (a service call waits up to its time-out) one at a time on a thread
// of its own, and hands each outcome back to the thread of the object that owns it (the
// windows' thread), where the steps after the call run. The windows stay responsive
// while a call waits.
#include <QObject>
#include <QThread>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace marovia {

// What a call gave: its value, or the exception it threw (rethrown by get()).
template <class T>
class Outcome {
 public:
  static Outcome value(T v) {
    Outcome o;
    o.m_value = std::move(v);
    return o;
  }
  static Outcome error(std::exception_ptr e) {
    Outcome o;
    o.m_error = std::move(e);
    return o;
  }
  const T& get() const {
    if (m_error) std::rethrow_exception(m_error);
    return *m_value;
  }

 private:
  std::optional<T> m_value;
  std::exception_ptr m_error;
};

class CallThread final {
 public:
  // Outcomes are handed to owner's thread while owner lives. cancel, when given, makes
  // the call in flight end soon; the destructor calls it before it waits.
  explicit CallThread(QObject* owner, std::function<void()> cancel = {});
  // Cancels and waits for the call in flight, if any.
  ~CallThread();
  CallThread(const CallThread&) = delete;
  CallThread& operator=(const CallThread&) = delete;

  // Runs work on the thread; once it has returned or thrown, done runs on the owner's
  // thread with the outcome. While a call is in flight, isBusy() is true; it is false
  // again when done runs.
  template <class T>
  void run(std::function<T()> work, std::function<void(const Outcome<T>&)> done) {
    m_busy = true;
    QMetaObject::invokeMethod(m_worker, [this, work = std::move(work), done = std::move(done)] {
      Outcome<T> outcome;
      try {
        outcome = Outcome<T>::value(work());
      } catch (...) {
        outcome = Outcome<T>::error(std::current_exception());
      }
      QMetaObject::invokeMethod(
          m_owner,
          [this, done, outcome] {
            m_busy = false;
            done(outcome);
          },
          Qt::QueuedConnection);
    });
  }

  bool isBusy() const { return m_busy; }

 private:
  QObject* m_owner;
  std::function<void()> m_cancel;
  QThread m_thread;
  QObject* m_worker;  // lives on m_thread
  bool m_busy = false;
};

}  // namespace marovia
