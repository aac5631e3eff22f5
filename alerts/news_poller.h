#pragma once
// The message poller. It owns the message cursor, its 2-second timer, its own client of
// the service and the alert sound. Each tick asks the service for the message at the
// cursor; a message switches the poller off, plays the alert, advances the cursor and
// says messageArrived(). Whoever shows the message switches the poller on again.
//
// The service calls run on a thread of the poller's own, one at a time; what follows a
// call runs back on the windows' thread. A tick while a call is in flight does nothing.
#include <QObject>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/news_message.h"
#include "platform/sound_player.h"
#include "runtime/call_thread.h"
#include "runtime/tick_timer.h"
#include "service/user_login_client.h"

namespace marovia {

class NewsPoller final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kIntervalMs = 2000;

  // The alert sound is the image compiled into the program.
  NewsPoller(std::unique_ptr<UserLoginClient> client, SoundPlayer& sound, QObject* parent = nullptr);
  ~NewsPoller() override;

  // Starts reading the first cursor and returns. A failure, reported nowhere, leaves the
  // cursor unknown: the poll then asks for it again at every tick until it has a number.
  void readFirstCursor();

  // One tick: starts the call for the cursor or the message at it and returns.
  void poll();

  // Whether a call of the poller's is in flight.
  bool isCalling() const { return m_calls.isBusy(); }

  // Switches the ticks on (the first one comes a full interval later) or off.
  void setPolling(bool polling) { m_timer.setEnabled(polling); }
  bool isPolling() const { return m_timer.isEnabled(); }

  // The cursor as the service gave it and the poller advanced it; empty while unknown.
  const std::string& cursor() const { return m_cursor; }

 signals:
  void messageArrived(const PopupMessage& message);
  // A call of the poller's was answered by the service (whatever the answer).
  void serviceAnswered();

 private:
  void takeCursor(const Outcome<std::string>& outcome);
  void takeNewsList(std::int32_t top, const Outcome<std::string>& outcome);

  std::unique_ptr<UserLoginClient> m_client;
  SoundPlayer& m_sound;
  std::span<const std::byte> m_alertSound;
  std::string m_cursor;
  TickTimer m_timer;
  CallThread m_calls;  // after the client: ends, and waits for its call, before it
};

}  // namespace marovia
