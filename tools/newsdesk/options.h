#pragma once
// The command line of newsdesk.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace marovia::newsdesk {

struct Options {
  std::string host;
  int port = 0;         // 0: an ephemeral port
  std::string logFile;  // empty: no request log
  std::optional<double> demoSeconds;
  std::int64_t firstIndex = 100;
  std::map<std::string, std::string, std::less<>> users{{"alice", "secret"}};
  std::string serviceNamespace = "http://tempuri.org/";
};

inline constexpr std::string_view kUsage =
    "usage: newsdesk --listen HOST:PORT [--log FILE] [--demo SECONDS] [--count N]\n"
    "                [--users NAME:PASS,...] [--namespace URI]\n";

// Reads the arguments after the program name. Throws std::invalid_argument
// with a message for the user.
Options parseOptions(std::span<const std::string_view> arguments);

}  // namespace marovia::newsdesk
