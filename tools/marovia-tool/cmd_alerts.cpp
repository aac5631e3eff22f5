// message and cursor: how the client reads a GetNewsList record and a message cursor,
// through the client's own splitFields, field rules and cursor reading.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "core/news_cursor.h"
#include "core/news_message.h"
#include "core/split_fields.h"
#include "json_output.h"

namespace marovia::tool {
namespace {

void printLine(const std::string& line) { std::printf("%s\n", line.c_str()); }

// Usage errors exit with 2, like main's.
bool takeOneArgument(const Args& args, const char* usage) {
  if (args.size() == 1) return true;
  std::fprintf(stderr, "usage: marovia-tool [--json] %s\n", usage);
  return false;
}

// An empty record is no message: the client shows nothing, so there is no pop-up.
void printNoMessage(bool json) {
  if (json) {
    printLine(
        jsonLine({{"fields", Json::array()}, {"channel", nullptr}, {"text", nullptr}, {"flag", nullptr}}));
  } else {
    printLine("no message (an empty record)");
  }
}

void printMessage(const std::vector<std::string>& fields, const PopupMessage& popup, bool json) {
  if (json) {
    printLine(jsonLine(
        {{"fields", fields}, {"channel", popup.channelId}, {"text", popup.text}, {"flag", popup.flag}}));
    return;
  }
  // Quoted as JSON strings so that empty fields, blanks and control bytes show.
  std::printf("fields: %zu\n", fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i)
    std::printf("  %zu: %s\n", i, jsonQuoted(fields[i]).c_str());
  std::printf("channel: %s\n", jsonQuoted(popup.channelId).c_str());
  std::printf("text: %s\n", jsonQuoted(popup.text).c_str());
  std::printf("flag: %s\n", jsonQuoted(popup.flag).c_str());
}

}  // namespace

int runMessage(const Args& args, bool json) {
  if (!takeOneArgument(args, "message TEXT")) return 2;
  const std::string& record = args[0];
  if (record.empty()) {
    printNoMessage(json);
    return 0;
  }
  std::vector<std::string> fields;
  splitFields(record, ',', fields);
  printMessage(fields, popupMessageFromFields(fields), json);
  return 0;
}

// Exits 1 for an unreadable cursor, so that scripts can test it.
int runCursor(const Args& args, bool json) {
  if (!takeOneArgument(args, "cursor TEXT")) return 2;
  const std::optional<std::int32_t> value = readCursor(args[0]);
  if (!value) {
    printLine(json ? jsonLine({{"unreadable", true}}) : "unreadable");
    return 1;
  }
  const std::string next = nextCursor(*value);
  if (json) {
    printLine(jsonLine({{"value", *value}, {"next", next}}));
  } else {
    std::printf("value: %d\nnext: %s\n", static_cast<int>(*value), next.c_str());
  }
  return 0;
}

}  // namespace marovia::tool
