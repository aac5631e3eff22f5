// The SOAP part of a multipart/related reply: splitting it at its boundary.
#include <optional>
#include <string>

#include "service/errors.h"
#include "service/soap_converter.h"

namespace marovia {
namespace {

// Position just past the line end at pos ("\r\n" or "\n"), or npos.
std::size_t pastLineEnd(std::string_view text, std::size_t pos) {
  const std::size_t nl = text.find('\n', pos);
  return nl == std::string_view::npos ? nl : nl + 1;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string_view soapPartOfMultipart(std::string_view reply, std::string_view boundary) {
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
    boundary = boundary.substr(1, boundary.size() - 2);
  }
  const std::string delimiter = "--" + std::string(boundary);
  std::optional<std::string_view> first;
  std::size_t pos = 0;
  // The first delimiter stands at the start of the reply or of a line.
  for (;;) {
    pos = reply.find(delimiter, pos);
    if (pos == std::string_view::npos || pos == 0 || reply[pos - 1] == '\n') break;
    pos += delimiter.size();
  }
  while (pos != std::string_view::npos) {
    const std::size_t after = pos + delimiter.size();
    if (reply.substr(after, 2) == "--") break;  // closing delimiter
    const std::size_t headersStart = pastLineEnd(reply, after);
    if (headersStart == std::string_view::npos) break;
    // Headers end at the first empty line.
    std::size_t bodyStart = std::string_view::npos;
    std::string contentType;
    for (std::size_t line = headersStart; line < reply.size();) {
      const std::size_t next = pastLineEnd(reply, line);
      std::string_view text =
          reply.substr(line, (next == std::string_view::npos ? reply.size() : next) - line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
      if (text.empty()) {
        bodyStart = next;
        break;
      }
      if (lower(text.substr(0, 13)) == "content-type:") contentType = lower(text.substr(13));
      if (next == std::string_view::npos) break;
      line = next;
    }
    if (bodyStart == std::string_view::npos) break;
    // The part's body ends before the line break that precedes the next delimiter.
    std::size_t end = reply.find("\n" + delimiter, bodyStart);
    const std::size_t nextDelimiter = end == std::string_view::npos ? end : end + 1;
    if (end == std::string_view::npos)
      end = reply.size();
    else if (end > bodyStart && reply[end - 1] == '\r')
      --end;
    const std::string_view part = reply.substr(bodyStart, end - bodyStart);
    if (contentType.find("xml") != std::string::npos) return part;
    if (!first) first = part;
    pos = nextDelimiter;
  }
  if (first) return *first;
  throw ESOAPDomConvertError("Invalid multipart reply: no part delimited by \"" + std::string(boundary) +
                             "\"");
}

}  // namespace marovia
