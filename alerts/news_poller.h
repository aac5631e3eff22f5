#pragma once
// The message poll: the cursor and the calls that read it and ask for the message at it.
// It keeps no timer; the alert cycle says when to poll. A message found advances the
// cursor by one and says messageArrived(). One call at a time: a poll while a call is in
// flight does nothing.
#include <QObject>
#include <cstdint>
#include <string>

#include "core/news_message.h"
#include "runtime/service_calls.h"

namespace marovia {

class NewsPoller final : public QObject {
  Q_OBJECT

 public:
  explicit NewsPoller(ServiceCalls& service, QObject* parent = nullptr);

  // Starts reading the first cursor and returns. A failure, reported nowhere, leaves the
  // cursor unknown: the poll then asks for it again until it has a number.
  void readFirstCursor();

  // Starts the call for the cursor, or for the message at it, and returns.
  void poll();

  // Whether a call of the poller's is in flight.
  bool isCalling() const { return m_calling; }

  // The cursor as the service gave it and the poller advanced it; empty while unknown.
  const std::string& cursor() const { return m_cursor; }

 signals:
  // A message was found; the cursor already points past it.
  void messageArrived(const PopupMessage& message);
  // A call of the poller's was answered by the service (whatever the answer).
  void serviceAnswered();

 private:
  void takeCursor(const ServiceOutcome& outcome);
  void takeNewsList(std::int32_t top, const ServiceOutcome& outcome);

  ServiceCalls& m_service;
  std::string m_cursor;
  bool m_calling = false;
};

}  // namespace marovia
