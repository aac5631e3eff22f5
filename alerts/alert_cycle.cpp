/*
 * Runs the alert loop. The poll timer drives the poller, and a message it finds stops the polls.
 * That message either starts the pop-up with the chime or waits in m_held while the cycle is
 * suspended, and the pop-up's finished signal lets polling go on. Two counters nest the
 * suspensions, and updatePolling alone sets the timer from m_pollsWanted and them.
 */
#include "alerts/alert_cycle.h"

#include <QResource>
#include <utility>

#include "alerts/popup_accessibility.h"
#include "resources/resource_paths.h"
#include "runtime/handler_guard.h"

namespace marovia {
namespace {

std::span<const std::byte> chimeImage() {
  // Stored uncompressed: the resource's bytes are the WAVE image as it is played.
  const QResource sound(QString::fromLatin1(resources::kAlertSound));
  // A missing resource gives an empty chime.
  if (!sound.isValid()) return {};
  return std::as_bytes(std::span(sound.data(), static_cast<std::size_t>(sound.size())));
}

}  // namespace

AlertCycle::AlertCycle(ServiceCalls& service, SoundPlayer& sound, const WorkAreaSource& workArea,
                       const Clock& clock, ChannelOpener opener)
    : m_sound(sound),
      m_chime(chimeImage()),
      m_openChannel(std::move(opener)),
      m_poller(service, clock),
      m_popup(workArea, clock),
      m_pollTimer(kPollIntervalMs) {
  connect(&m_pollTimer, &TickTimer::ticked, this, [this] { guarded([this] { m_poller.poll(); }); });
  connect(&m_poller, &NewsPoller::messageArrived, this, &AlertCycle::takeMessage);
  connect(&m_poller, &NewsPoller::serviceAnswered, this, &AlertCycle::serviceAnswered);
  connect(&m_popup, &AlertPopup::channelRequested, this, [this] { guarded([this] { openChannel(); }); });
  connect(&m_popup, &AlertPopup::finished, this, [this] {
    m_popupWasAnimating = false;  // closed while the cycle stood still: nothing to go on with
    m_pollsWanted = true;
    updatePolling();
  });
}

void AlertCycle::start() {
  m_pollsWanted = true;
  updatePolling();
}

void AlertCycle::suspend(Hold hold) {
  if (hold == Hold::Polls) {
    ++m_polls;
  } else if (m_everything++ == 0) {
    // Only the outermost suspension records this: a nested one would see the animation it already
    // stopped and read false.
    m_popupWasAnimating = m_popup.isAnimating();
    m_popup.setAnimating(false);
  }
  updatePolling();
}

void AlertCycle::resume(Hold hold) {
  if (hold == Hold::Polls) {
    // A resume with no matching suspension does nothing.
    if (m_polls == 0) return;
    if (--m_polls == 0) m_pollsWanted = true;
  } else {
    if (m_everything == 0) return;
    if (--m_everything == 0 && m_popupWasAnimating) m_popup.setAnimating(true);
  }
  if (!isSuspended() && m_held) {
    // Shown only once both counts are zero; std::exchange empties m_held as it reads it, so the
    // message is shown once.
    const PopupMessage message = *std::exchange(m_held, std::nullopt);
    show(message);
  }
  updatePolling();
}

void AlertCycle::takeMessage(const PopupMessage& message) {
  m_pollsWanted = false;
  if (isSuspended()) {
    // A second message during one suspension replaces the first; only the latest is shown at the
    // resume.
    m_held = message;
  } else {
    show(message);
  }
  updatePolling();
}

void AlertCycle::show(const PopupMessage& message) {
  m_pollsWanted = false;
  m_sound.playAsync(m_chime);
  const bool wasShowing = m_popup.isVisible();
  m_popup.start(message);
  announceMessage(m_popup, wasShowing);  // a screen reader speaks the message as it speaks notifications
}

void AlertCycle::openChannel() {
  m_openChannel(m_popup.channelId());
  m_popup.dismiss();  // only once the channel is open: a refused reload leaves the pop-up up
}

// Example: while a pop-up runs, m_pollsWanted is false and the timer stays off whatever the
// counts; once started with m_polls at 1, it also stays off until the count falls to 0.
void AlertCycle::updatePolling() { m_pollTimer.setEnabled(m_pollsWanted && !isSuspended()); }

}  // namespace marovia
