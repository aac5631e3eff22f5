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
  address += percentEncode(user);
  address += "&ip=";
  address += percentEncode(machineId);
  return address;
}

std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                            b == '-' || b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

}  // namespace marovia
