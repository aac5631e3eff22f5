/*
 * Reads the first disk's serial number and makes it a machine identifier. NVMe drives are asked
 * for their controller identify data; other drives for ATA IDENTIFY DEVICE data, whose serial
 * bytes come swapped in pairs and are swapped back. The 20-byte serial field is cut at its first
 * zero byte, and blanks and control characters are trimmed from both ends. A missing disk or a
 * failed identify yields an empty string.
 */
#include "session/machine_id.h"

#include <algorithm>
#include <array>
#include <utility>

namespace marovia {
namespace {

constexpr std::size_t kAtaIdentifySize = 512;
// A word is two bytes, so words 10 to 19 are bytes 20 to 39.
constexpr std::size_t kAtaSerialOffset = 20;  // words 10 to 19
constexpr std::size_t kNvmeIdentifySize = 4096;
constexpr std::size_t kNvmeSerialOffset = 4;  // SN, bytes 4 to 23
constexpr std::size_t kSerialLength = 20;

// The bytes of `serial` up to the first zero byte.
std::string TextUpToZero(std::span<const std::uint8_t> serial) {
  // With no zero byte, all 20 bytes are kept.
  const auto end = std::ranges::find(serial, std::uint8_t{0});
  return std::string(serial.begin(), end);
}

// Words 10 to 19 of IDENTIFY DEVICE data, in reading order, up to the first zero.
std::string SerialFromAtaIdentify(std::span<const std::uint8_t, kAtaIdentifySize> identify) {
  std::array<std::uint8_t, kSerialLength> serial{};
  std::ranges::copy(identify.subspan<kAtaSerialOffset, kSerialLength>(), serial.begin());
  // ATA stores each word's two characters in the opposite order. For example, bytes
  // 'B','A','D','C' become "ABCD".
  SwapBytePairs(serial);
  return TextUpToZero(serial);
}

std::string AtaSerial(IDiskDevice& device) {
  std::array<std::uint8_t, kAtaIdentifySize> identify{};
  // A failed identify gives an empty serial, not whatever the zeroed buffer holds.
  if (!device.AtaIdentify(identify)) return {};
  return SerialFromAtaIdentify(identify);
}

// NVMe keeps its serial number as plain ASCII in reading order, blank-padded.
std::string NvmeSerial(IDiskDevice& device) {
  std::array<std::uint8_t, kNvmeIdentifySize> identify{};
  if (!device.NvmeIdentifyController(identify)) return {};
  return TextUpToZero(std::span(identify).subspan<kNvmeSerialOffset, kSerialLength>());
}

// Space and every control byte below it are trimmed. The unsigned cast keeps bytes of 0x80 and
// above, which would be negative as a signed char.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

void SwapBytePairs(std::span<std::uint8_t> buffer) {
  // With an odd length, the last byte stays where it is.
  for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) std::swap(buffer[i], buffer[i + 1]);
}

std::string GetDiskSerial(IDiskAccess& disks) {
  const std::unique_ptr<IDiskDevice> device = disks.OpenFirstDisk();
  // No disk gives an empty identifier.
  if (!device) return {};
  return device->IsNvme() ? NvmeSerial(*device) : AtaSerial(*device);
}

std::string GetDiskSerial() { return GetDiskSerial(LinuxDiskAccess()); }

std::string TrimIdentifier(std::string_view serial) {
  while (!serial.empty() && IsTrimmed(serial.front())) serial.remove_prefix(1);
  while (!serial.empty() && IsTrimmed(serial.back())) serial.remove_suffix(1);
  return std::string(serial);
}

std::string MachineIdentifier(IDiskAccess& disks) { return TrimIdentifier(GetDiskSerial(disks)); }

std::string MachineIdentifier() { return MachineIdentifier(LinuxDiskAccess()); }

std::string IdentifierFromIdentifyBlock(std::span<const std::uint8_t> block512) {
  // Any block that is not exactly 512 bytes gives an empty identifier; first<> then fixes the
  // extent the ATA parser requires.
  if (block512.size() != kAtaIdentifySize) return {};
  return TrimIdentifier(SerialFromAtaIdentify(block512.first<kAtaIdentifySize>()));
}

}  // namespace marovia
