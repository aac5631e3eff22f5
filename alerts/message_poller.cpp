#include "alerts/message_poller.h"

#include "alerts/Unit5.h"
#include "core/news_cursor.h"
#include "core/news_message.h"
#include "core/split_fields.h"

namespace marovia {

std::string ReadFirstCursor(IPollerHost& host) {
  try {
    return host.GetService()->GetNewsCount();
  } catch (...) {
    // Not reported: the poller keeps asking for the cursor until it gets one.
    return {};
  }
}

void PollNews(IPollerHost& host, std::string& newsTop, std::vector<std::string>& newsFields, TForm5& popup) {
  const std::optional<std::int32_t> cursor = readCursor(newsTop);
  if (!cursor) {
    newsFields.clear();
    newsTop = ReadFirstCursor(host);
    return;
  }

  std::string reply;
  try {
    reply = host.GetService()->GetNewsList(*cursor);
  } catch (...) {
    reply.clear();  // a failed poll is a poll without a message
  }

  splitFields(reply, ',', newsFields);
  if (reply.empty()) return;

  host.PollerTimer().SetEnabled(false);
  host.PlayAlert();
  newsTop = nextCursor(*cursor);
  popup.Start(popupMessageFromFields(newsFields));
}

}  // namespace marovia
