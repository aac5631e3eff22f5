// message and cursor: how the client reads a GetNewsList record and a message cursor,
// through the client's own splitFields, field rules and cursor reading.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/news_cursor.h"
#include "core/news_message.h"
#include "core/split_fields.h"
#include "commands.h"
#include "json.h"

namespace marovia::tool {
namespace {

void PrintLine(const std::string& line) { std::printf("%s\n", line.c_str()); }

// Usage errors exit with 2, like main's.
bool TakeOneArgument(const Args& args, const char* usage) {
  if (args.size() == 1) return true;
  std::fprintf(stderr, "usage: marovia-tool [--json] %s\n", usage);
  return false;
}

// An empty record is no message: the client shows nothing, so there is no pop-up.
void PrintNoMessage(bool json) {
  if (json) {
    PrintLine(JsonObject()
                  .Add("fields", std::vector<std::string>{})
                  .AddNull("channel")
                  .AddNull("text")
                  .AddNull("flag")
                  .Str());
  } else {
    PrintLine("no message (an empty record)");
  }
}

void PrintMessage(const std::vector<std::string>& fields, const PopupMessage& popup, bool json) {
  if (json) {
    PrintLine(JsonObject()
                  .Add("fields", fields)
                  .Add("channel", popup.ChannelId)
                  .Add("text", popup.Text)
                  .Add("flag", popup.Flag)
                  .Str());
    return;
  }
  // Quoted as JSON strings so that empty fields, blanks and control bytes show.
  std::printf("fields: %zu\n", fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) std::printf("  %zu: %s\n", i, JsonString(fields[i]).c_str());
  std::printf("channel: %s\n", JsonString(popup.ChannelId).c_str());
  std::printf("text: %s\n", JsonString(popup.Text).c_str());
  std::printf("flag: %s\n", JsonString(popup.Flag).c_str());
}

}  // namespace

int CmdMessage(const Args& args, bool json) {
  if (!TakeOneArgument(args, "message TEXT")) return 2;
  const std::string& record = args[0];
  if (record.empty()) {
    PrintNoMessage(json);
    return 0;
  }
  std::vector<std::string> fields;
  splitFields(record, ',', fields);
  PrintMessage(fields, popupMessageFromFields(fields), json);
  return 0;
}

// Exits 1 for an unreadable cursor, so that scripts can test it.
int CmdCursor(const Args& args, bool json) {
  if (!TakeOneArgument(args, "cursor TEXT")) return 2;
  const std::optional<std::int32_t> value = readCursor(args[0]);
  if (!value) {
    PrintLine(json ? JsonObject().Add("unreadable", true).Str() : "unreadable");
    return 1;
  }
  const std::string next = nextCursor(*value);
  if (json) {
    PrintLine(JsonObject().Add("value", std::int64_t{*value}).Add("next", next).Str());
  } else {
    std::printf("value: %d\nnext: %s\n", static_cast<int>(*value), next.c_str());
  }
  return 0;
}

}  // namespace marovia::tool
