#include "alerts/news_poller.h"

#include <QLoggingCategory>
#include <QResource>
#include <vector>

#include "core/news_cursor.h"
#include "core/split_fields.h"
#include "resources/resource_paths.h"
#include "runtime/handler_guard.h"

namespace marovia {
namespace {

// Failed polls are no message by design, and nothing is shown for them; this says why
// no pop-up came: QT_LOGGING_RULES="marovia.poller.debug=true".
Q_LOGGING_CATEGORY(lcPoller, "marovia.poller", QtInfoMsg)

std::span<const std::byte> alertSoundImage() {
  // Stored uncompressed: the resource's bytes are the WAVE image as it is played.
  const QResource sound(QString::fromLatin1(resources::kAlertSound));
  if (!sound.isValid()) return {};
  return std::as_bytes(std::span(sound.data(), static_cast<std::size_t>(sound.size())));
}

}  // namespace

NewsPoller::NewsPoller(std::unique_ptr<UserLoginClient> client, SoundPlayer& sound, QObject* parent)
    : QObject(parent),
      m_client(std::move(client)),
      m_sound(sound),
      m_alertSound(alertSoundImage()),
      m_timer(kIntervalMs),
      m_calls(this, [this] { m_client->cancelCalls(); }) {
  connect(&m_timer, &TickTimer::ticked, this, [this] { guarded([this] { poll(); }); });
}

NewsPoller::~NewsPoller() = default;

void NewsPoller::readFirstCursor() {
  if (m_calls.isBusy()) return;
  m_calls.run<std::string>(
      [this] { return m_client->getNewsCount(); },
      [this](const Outcome<std::string>& outcome) { guarded([&] { takeCursor(outcome); }); });
}

void NewsPoller::takeCursor(const Outcome<std::string>& outcome) {
  try {
    m_cursor = outcome.get();
    emit serviceAnswered();
  } catch (const std::exception& e) {
    qCDebug(lcPoller) << "GetNewsCount failed:" << e.what();
    m_cursor.clear();
  } catch (...) {
    qCDebug(lcPoller) << "GetNewsCount failed";
    m_cursor.clear();
  }
}

void NewsPoller::poll() {
  if (m_calls.isBusy()) return;  // one call at a time; the first cursor read counts
  const std::optional<std::int32_t> cursor = readCursor(m_cursor);
  if (!cursor) {
    if (!m_cursor.empty()) qCDebug(lcPoller) << "the cursor" << m_cursor.c_str() << "is not a number";
    readFirstCursor();
    return;
  }
  const std::int32_t top = *cursor;
  m_calls.run<std::string>(
      [this, top] { return m_client->getNewsList(top); },
      [this, top](const Outcome<std::string>& outcome) { guarded([&] { takeNewsList(top, outcome); }); });
}

void NewsPoller::takeNewsList(std::int32_t top, const Outcome<std::string>& outcome) {
  std::string reply;
  try {
    reply = outcome.get();
    emit serviceAnswered();
  } catch (const std::exception& e) {
    qCDebug(lcPoller) << "GetNewsList" << top << "failed:" << e.what();
  } catch (...) {
    qCDebug(lcPoller) << "GetNewsList" << top << "failed";
  }
  if (reply.empty()) return;

  std::vector<std::string> fields;
  splitFields(reply, ',', fields);
  setPolling(false);
  m_sound.playAsync(m_alertSound);
  m_cursor = nextCursor(top);
  emit messageArrived(popupMessageFromFields(fields));
}

}  // namespace marovia
