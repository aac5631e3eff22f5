#include "core/channels.h"

#include <curl/curl.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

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
  if (text.empty()) return {};
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw std::length_error("text too long");
  // libcurl escapes every byte but the unreserved ones, in upper-case hexadecimal; it
  // needs no handle for it.
  const std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())), &curl_free);
  if (!escaped) throw std::bad_alloc();
  return escaped.get();
}

}  // namespace marovia
