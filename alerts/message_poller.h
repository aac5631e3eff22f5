#pragma once
// The message poller: the first cursor, read while the main window is created, and one
// poll per tick of the main window's poller timer.
#include <string>
#include <vector>

#include "runtime/tick_timer.h"
#include "service/UserLogin.h"

namespace marovia {

class TForm5;

// What the poller needs of the main window.
class IPollerHost {
 public:
  virtual ~IPollerHost() = default;
  // A proxy bound afresh to the service endpoint.
  virtual UserLoginSoapPtr GetService() = 0;
  // The poller's own timer, switched off when a message arrives.
  virtual TickTimer& PollerTimer() = 0;
  // Plays the alert sound in the background (silent without sound data).
  virtual void PlayAlert() = 0;
};

// The message cursor as GetNewsCount answers it, unchanged, or the empty text (an
// unknown cursor) when the call fails. Blocks until the call is over.
std::string ReadFirstCursor(IPollerHost& host);

// One poll. While the cursor is unknown (newsTop does not read as a number) it asks
// GetNewsCount again instead and polls from the next tick on. Otherwise it asks
// GetNewsList for the message at the cursor; every failure counts as no message and is
// reported nowhere. A message switches the poller off, plays the alert, advances the
// cursor by one and starts the pop-up. newsFields gets the fields of the reply.
// Blocks during the service call.
void PollNews(IPollerHost& host, std::string& newsTop, std::vector<std::string>& newsFields, TForm5& popup);

}  // namespace marovia
