#include "alerts/message_poller.h"

#include "alerts/Unit5.h"
#include "alerts/news_cursor.h"
#include "alerts/news_message.h"
#include "alerts/split_delimited.h"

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
  const std::optional<std::int32_t> cursor = ReadCursor(newsTop);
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

  SplitDelimited(reply, ',', newsFields);
  if (reply.empty()) return;

  host.PollerTimer().SetEnabled(false);
  host.PlayAlert();
  newsTop = NextCursor(*cursor);
  popup.Start(MessageForPopup(newsFields));
}

}  // namespace marovia
