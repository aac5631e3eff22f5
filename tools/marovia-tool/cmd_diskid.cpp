// diskid: the machine identifier the client sends, from this machine's first disk
// (asked directly, else through /sys), from a saved 512-byte IDENTIFY DEVICE block or
// from a recorded sysfs tree, through the client's own code.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "identity/machine_id.h"
#include "json_output.h"

namespace marovia::tool {
namespace {

constexpr std::size_t kIdentifyBlockSize = 512;

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

// The whole file, or nullopt when it cannot be read.
std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return bytes;
}

int fail(const std::string& message, bool json) {
  if (json) {
    std::printf("%s\n", jsonLine({{"error", "file"}, {"message", message}}).c_str());
  } else {
    std::fprintf(stderr, "diskid: %s\n", message.c_str());
  }
  return 1;
}

// The identifier is printed as it is; it may be empty when no disk answered.
int printIdentifier(const std::string& identifier, bool json) {
  if (json) {
    std::printf("%s\n", jsonLine({{"identifier", identifier}, {"identifier_hex", hex(identifier)}}).c_str());
  } else {
    std::printf("%s\n", identifier.c_str());
  }
  return 0;
}

int fromIdentifyFile(const std::string& path, bool json) {
  const std::optional<std::vector<std::uint8_t>> block = readFile(path);
  if (!block) return fail("cannot read " + path, json);
  if (block->size() != kIdentifyBlockSize) {
    return fail(path + " holds " + std::to_string(block->size()) + " bytes, not a 512-byte IDENTIFY block",
                json);
  }
  return printIdentifier(identifierFromIdentifyBlock(*block), json);
}

}  // namespace

int runDiskId(const Args& args, bool json) {
  if (args.empty()) return printIdentifier(machineIdentifier(), json);
  if (args.size() == 2 && args[0] == "--identify") return fromIdentifyFile(args[1], json);
  if (args.size() == 2 && args[0] == "--sysfs")
    return printIdentifier(trimIdentifier(sysfsDiskSerial(args[1])), json);
  std::fputs("usage: marovia-tool [--json] diskid [--identify FILE | --sysfs DIR]\n", stderr);
  return 2;
}

}  // namespace marovia::tool
