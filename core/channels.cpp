/*
 * Looks up channels by id in the fixed table and builds service addresses by appending paths and
 * query parameters to the base. Of those parameters, only the per-user ones are encoded, through
 * percentEncode.
 */
#include "core/channels.h"

#include <algorithm>

namespace marovia {

const Channel* findChannel(std::string_view nid) {
  const auto it = std::find_if(kChannels.begin(), kChannels.end(),
                               [nid](const Channel& c) { return !c.nid.empty() && c.nid == nid; });
  return it == kChannels.end() ? nullptr : &*it;
}

std::string newsListAddress(std::string_view base, std::string_view nid) {
  std::string address(base);
  address += "/user/NewsList.aspx?nid=";
  address += nid;
  return address;
}

std::string quotesAddress(std::string_view base) {
  std::string address(base);
  address += "/getflash.htm";
  return address;
}

std::string perUserNewsListAddress(std::string_view base, std::string_view nid, std::string_view user,
                                   std::string_view machineId) {
  std::string address = newsListAddress(base, nid);
  address += "&username=";
  // Encoding keeps an '&', '=' or space in the user name from splitting or ending the query.
  address += percentEncode(user);
  address += "&ip=";
  address += percentEncode(machineId);
  return address;
}

std::string percentEncode(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  const auto unreserved = [](unsigned char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
           ch == '.' || ch == '_' || ch == '~';
  };
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    const auto ch = static_cast<unsigned char>(c);
    if (unreserved(ch)) {
      encoded += c;
    } else {
      encoded += '%';
      // The high nibble comes first, then the low one. A space (0x20) becomes %20, and the UTF-8
      // lead byte 0xE6 becomes %E6.
      encoded += kHex[ch >> 4];
      encoded += kHex[ch & 0x0F];
    }
  }
  return encoded;
}

}  // namespace marovia
