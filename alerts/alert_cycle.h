#pragma once
// The alert cycle: poll, chime, pop-up, and poll again once the pop-up is done. It owns
// the poller, its timer, the pop-up and the chime, and is the only one that switches the
// poller's timer. The rest of the program starts the cycle, suspends and resumes it, and
// is asked to open a message's channel when the user clicks the pop-up.
//
// Every 2 s while the cycle polls, the poller asks for the message at the cursor. A
// message stops the polls, plays the chime and starts the pop-up; the polls go on when
// the pop-up has faded or been closed. A click on the pop-up opens the message's channel
// and then closes the pop-up.
#include <QObject>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "alerts/alert_popup.h"
#include "alerts/news_poller.h"
#include "core/news_message.h"
#include "platform/sound_player.h"
#include "runtime/service_calls.h"
#include "runtime/tick_timer.h"

namespace marovia {

class AlertCycle final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPollIntervalMs = 2000;

  // What a suspension stops: only the polls (a login handing over to its session), or
  // the pop-up's animation too (the close of the main window while its logout is on its
  // way).
  enum class Hold { Polls, Everything };

  // Opens the channel with this id; throws when it cannot, and the pop-up stays up.
  using ChannelOpener = std::function<void(std::string_view channelId)>;

  AlertCycle(ServiceCalls& service, SoundPlayer& sound, const WorkAreaSource& workArea, const Clock& clock,
             ChannelOpener opener);

  // Reads the first cursor; the polls need it.
  void readFirstCursor() { m_poller.readFirstCursor(); }
  // The polls begin: the first one an interval from now.
  void start();

  // Suspensions nest; the cycle runs again when the last one has ended. Meanwhile no poll
  // is sent, and a message whose answer arrives is held (the cursor already points past
  // it) and shown when the cycle runs again. With Hold::Everything the pop-up stops where
  // it stands and goes on from there at the resume. The end of a Hold::Polls suspension
  // starts the polls even while a pop-up runs: a message found then restarts the pop-up.
  void suspend(Hold hold);
  void resume(Hold hold);
  bool isSuspended() const { return m_polls > 0 || m_everything > 0; }

  // Whether the poller's timer runs.
  bool isPolling() const { return m_pollTimer.isEnabled(); }

  NewsPoller& poller() { return m_poller; }
  AlertPopup& popup() { return m_popup; }

 signals:
  // A call of the poller's was answered by the service (whatever the answer).
  void serviceAnswered();

 private:
  void takeMessage(const PopupMessage& message);
  void show(const PopupMessage& message);
  void openChannel();
  // The one place that switches the poller's timer.
  void updatePolling();

  SoundPlayer& m_sound;
  std::span<const std::byte> m_chime;
  ChannelOpener m_openChannel;
  NewsPoller m_poller;
  AlertPopup m_popup;
  TickTimer m_pollTimer;
  bool m_pollsWanted = false;  // started, and no pop-up to wait for
  int m_polls = 0;             // suspensions of the polls alone
  int m_everything = 0;        // suspensions of everything
  bool m_popupWasAnimating = false;
  std::optional<PopupMessage> m_held;
};

}  // namespace marovia
