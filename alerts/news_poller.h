#pragma once
// The message poll: the cursor and the calls that read it and ask for the message at it.
// It keeps no timer; the alert cycle says when to poll. A message found advances the
// cursor by one and says messageArrived(). One call at a time: a poll while a call is in
// flight does nothing.
//
// While the polls at the cursor come back empty, the poller asks the service's count
// now and then and follows the service's numbering when it has moved past the cursor or
// started again below it (core/cursor_watch.h). Each move of the cursor is logged under
// marovia.alerts with the old and the new cursor.
#include <QObject>
#include <cstdint>
#include <optional>
#include <string>

#include "core/cursor_watch.h"
#include "core/news_message.h"
#include "platform/clock.h"
#include "runtime/service_calls.h"

namespace marovia {

class NewsPoller final : public QObject {
  Q_OBJECT

 public:
  // The clock times the wait at one cursor.
  NewsPoller(ServiceCalls& service, const Clock& clock, QObject* parent = nullptr);

  // Starts reading the first cursor and returns. A failure, reported nowhere, leaves the
  // cursor unknown: the poll then asks for it again until it has a number.
  void readFirstCursor();

  // Starts the call for the cursor, or for the message at it, and returns. While the
  // cursor catches up with the service's numbering, a poll asks the next indices instead,
  // up to kCatchUpPerPoll of them one after another.
  void poll();

  static constexpr int kCatchUpPerPoll = 25;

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
  // The indices to ask while catching up, and the cursor they replace.
  struct CatchUp {
    std::int32_t from;
    std::int32_t first;
    std::int32_t next;
    std::int32_t end;
  };

  void takeCursor(const ServiceOutcome& outcome);
  void takeNewsList(std::int32_t top, const ServiceOutcome& outcome);
  void askCount(std::int32_t top);
  void takeCount(std::int32_t top, const ServiceOutcome& outcome);
  void catchUp(int budget);
  void takeCaughtUp(std::int32_t index, int budget, const ServiceOutcome& outcome);
  void arrive(std::int32_t top, const std::string& record);

  ServiceCalls& m_service;
  const Clock& m_clock;
  std::string m_cursor;
  bool m_calling = false;
  CursorWatch m_watch;
  std::optional<CatchUp> m_catchUp;
};

}  // namespace marovia
