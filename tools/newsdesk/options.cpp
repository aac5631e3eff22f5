/*
 * Reads newsdesk's arguments as strict option and value pairs, passing each option name to a
 * parser that checks the value and writes it into Options. Any problem throws
 * std::invalid_argument through fail, with a message that names the option. An option may repeat,
 * and the later value replaces the earlier one. --listen must appear at least once.
 */
#include "options.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace marovia::newsdesk {
namespace {

[[noreturn]] void fail(std::string message) { throw std::invalid_argument(std::move(message)); }

template <class Number>
Number parseNumber(std::string_view option, std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text, so "80x" fails instead of being read as 80.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
    fail(std::string(option) + ": not a number: " + std::string(text));
  }
  return value;
}

// HOST:PORT, where an IPv6 host may be written in brackets.
void parseListen(std::string_view text, Options& options) {
  // rfind splits at the last colon, so "[::1]:8080" gives host "[::1]" and port 8080, and an
  // unbracketed "::1:8080" splits the same way.
  const auto colon = text.rfind(':');
  // A colon at position 0 means an empty host, as in ":8080".
  if (colon == std::string_view::npos || colon == 0)
    fail("--listen: expected HOST:PORT, got " + std::string(text));
  std::string_view host = text.substr(0, colon);
  // Brackets are removed only when something lies between them; "[]" is kept as it is.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const int port = parseNumber<int>("--listen", text.substr(colon + 1));
  // Port 0 passes here; Options treats it as a request for an ephemeral port.
  if (port < 0 || port > 65535) fail("--listen: port out of range: " + std::to_string(port));
  options.host = host;
  options.port = port;
}

void parseUsers(std::string_view text, Options& options) {
  // A given list replaces the default users rather than adding to them.
  options.users.clear();
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view entry = text.substr(0, comma);
    const auto colon = entry.find(':');
    // Name and password must both be non-empty, so "bob:", ":pw" and "bob" all fail; only the
    // first colon splits, so "bob:a:b" has password "a:b".
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == entry.size()) {
      fail("--users: expected NAME:PASS, got " + std::string(entry));
    }
    // A repeated name keeps its last password.
    options.users.insert_or_assign(std::string(entry.substr(0, colon)), std::string(entry.substr(colon + 1)));
    // A trailing comma leaves nothing, so "a:b," is accepted; ",a:b" fails on its empty first
    // entry.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  // Reached only for empty text, because each pass of the loop either adds a user or throws.
  if (options.users.empty()) fail("--users: no user given");
}

void parseDemo(std::string_view text, Options& options) {
  const double seconds = parseNumber<double>("--demo", text);
  // from_chars accepts "inf" and "nan" for a double, and isfinite refuses them.
  if (!std::isfinite(seconds) || seconds <= 0) fail("--demo: expected a positive number of seconds");
  options.demoSeconds = seconds;
}

void parseCount(std::string_view text, Options& options) {
  const auto count = parseNumber<std::int64_t>("--count", text);
  // Parsed as 64-bit but held to the 32-bit range, so -5 passes while 3000000000 fails.
  if (count < std::numeric_limits<std::int32_t>::min() || count > std::numeric_limits<std::int32_t>::max()) {
    fail("--count: outside the 32-bit range");
  }
  options.firstIndex = count;
}

void apply(std::string_view option, std::string_view value, Options& options) {
  if (option == "--listen") {
    parseListen(value, options);
  } else if (option == "--log") {
    if (value.empty()) fail("--log: empty file name");
    options.logFile = value;
  } else if (option == "--demo") {
    parseDemo(value, options);
  } else if (option == "--count") {
    parseCount(value, options);
  } else if (option == "--users") {
    parseUsers(value, options);
  } else if (option == "--namespace") {
    if (value.empty()) fail("--namespace: empty URI");
    options.serviceNamespace = value;
  } else {
    fail("unknown option " + std::string(option));
  }
}

}  // namespace

Options parseOptions(std::span<const std::string_view> arguments) {
  Options options;
  bool listen = false;
  // Arguments are taken strictly in pairs; an odd count ends with "missing value", and an option
  // name given as a value is parsed as that value.
  for (std::size_t i = 0; i < arguments.size(); i += 2) {
    if (i + 1 == arguments.size()) fail(std::string(arguments[i]) + ": missing value");
    apply(arguments[i], arguments[i + 1], options);
    // Only reached after apply succeeded, so a rejected --listen never counts.
    listen = listen || arguments[i] == "--listen";
  }
  if (!listen) fail("--listen is required");
  return options;
}

}  // namespace marovia::newsdesk
