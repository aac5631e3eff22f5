#pragma once
// Demo mode: a message into a random channel at a fixed pace.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "news_store.h"

namespace marovia::newsdesk {

// Publishes one sample headline every `period`, about one in four of them
// members-only (flag "VIP"), until destroyed.
class DemoPublisher {
 public:
  DemoPublisher(NewsStore& store, std::chrono::duration<double> period);
  ~DemoPublisher() = default;  // the jthread asks run() to stop, which wakes its wait, and joins
  DemoPublisher(const DemoPublisher&) = delete;
  DemoPublisher& operator=(const DemoPublisher&) = delete;

 private:
  void run(std::stop_token stop);

  NewsStore& m_store;
  const std::chrono::steady_clock::duration m_period;
  std::mutex m_mutex;
  std::condition_variable_any m_wake;
  std::jthread m_thread;  // last: starts once the members above exist
};

}  // namespace marovia::newsdesk
