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
      m_timer(kIntervalMs) {
  connect(&m_timer, &TickTimer::ticked, this, [this] { guarded([this] { poll(); }); });
}

NewsPoller::~NewsPoller() = default;

void NewsPoller::readFirstCursor() {
  try {
    m_cursor = m_client->getNewsCount();
  } catch (const std::exception& e) {
    qCDebug(lcPoller) << "GetNewsCount failed:" << e.what();
    m_cursor.clear();
  } catch (...) {
    qCDebug(lcPoller) << "GetNewsCount failed";
    m_cursor.clear();
  }
}

void NewsPoller::poll() {
  const std::optional<std::int32_t> cursor = readCursor(m_cursor);
  if (!cursor) {
    if (!m_cursor.empty()) qCDebug(lcPoller) << "the cursor" << m_cursor.c_str() << "is not a number";
    readFirstCursor();
    return;
  }

  std::string reply;
  try {
    reply = m_client->getNewsList(*cursor);
  } catch (const std::exception& e) {
    qCDebug(lcPoller) << "GetNewsList" << *cursor << "failed:" << e.what();
  } catch (...) {
    qCDebug(lcPoller) << "GetNewsList" << *cursor << "failed";
  }
  if (reply.empty()) return;

  std::vector<std::string> fields;
  splitFields(reply, ',', fields);
  setPolling(false);
  m_sound.playAsync(m_alertSound);
  m_cursor = nextCursor(*cursor);
  emit messageArrived(popupMessageFromFields(fields));
}

}  // namespace marovia
