#include "runtime/call_thread.h"

namespace marovia {

CallThread::CallThread(QObject* owner) : m_owner(owner), m_worker(new QObject) {
  m_worker->moveToThread(&m_thread);
  QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
  m_thread.start();
}

CallThread::~CallThread() {
  m_thread.quit();
  m_thread.wait();
}

}  // namespace marovia
