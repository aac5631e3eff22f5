/*
 * Starts the calls' thread when constructed; destruction stops and joins it, cancelling a busy
 * call first.
 */
#include "runtime/call_thread.h"

namespace marovia {

CallThread::CallThread(QObject* owner, std::function<void()> cancel)
    : m_owner(owner), m_cancel(std::move(cancel)), m_worker(new QObject) {
  m_worker->moveToThread(&m_thread);
  QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
  m_thread.start();
}

CallThread::~CallThread() {
  // Cancelling first lets a blocking call end soon, so wait() returns.
  if (m_busy && m_cancel) m_cancel();
  m_thread.quit();
  m_thread.wait();
}

}  // namespace marovia
