#include "identity/machine_id.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <utility>

namespace marovia {
namespace {

constexpr std::size_t kAtaIdentifySize = 512;
constexpr std::size_t kAtaSerialOffset = 20;  // words 10 to 19
constexpr std::size_t kNvmeIdentifySize = 4096;
constexpr std::size_t kNvmeSerialOffset = 4;  // SN, bytes 4 to 23
constexpr std::size_t kSerialLength = 20;

// The bytes of `serial` up to the first zero byte.
std::string textUpToZero(std::span<const std::uint8_t> serial) {
  const auto end = std::ranges::find(serial, std::uint8_t{0});
  return std::string(serial.begin(), end);
}

// Words 10 to 19 of IDENTIFY DEVICE data, in reading order, up to the first zero.
std::string serialFromAtaIdentify(std::span<const std::uint8_t, kAtaIdentifySize> identify) {
  std::array<std::uint8_t, kSerialLength> serial{};
  std::ranges::copy(identify.subspan<kAtaSerialOffset, kSerialLength>(), serial.begin());
  swapBytePairs(serial);
  return textUpToZero(serial);
}

std::string ataSerial(DiskDevice& device) {
  std::array<std::uint8_t, kAtaIdentifySize> identify{};
  if (!device.ataIdentify(identify)) return {};
  return serialFromAtaIdentify(identify);
}

// NVMe keeps its serial number as plain ASCII in reading order, blank-padded.
std::string nvmeSerial(DiskDevice& device) {
  std::array<std::uint8_t, kNvmeIdentifySize> identify{};
  if (!device.nvmeIdentifyController(identify)) return {};
  return textUpToZero(std::span(identify).subspan<kNvmeSerialOffset, kSerialLength>());
}

// ---- The serial as sysfs shows it -------------------------------------------------

constexpr std::uint8_t kVpdUnitSerialPage = 0x80;
constexpr std::size_t kVpdHeaderSize = 4;
constexpr std::size_t kVpdPageMax = kVpdHeaderSize + 0xFFFF;

// At most the first `limit` bytes of the file at `path`; nullopt when it cannot be
// opened or read.
std::optional<std::string> readFileStart(const std::filesystem::path& path, std::size_t limit) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes(limit, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(limit));
  if (file.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
}

// The data of a unit serial number VPD page: after the 4-byte header, as many bytes
// as the big-endian page length in bytes 2 and 3 says. nullopt for a page with
// another page code or a length the page does not hold.
std::optional<std::string> vpdUnitSerial(std::string_view page) {
  if (page.size() < kVpdHeaderSize || static_cast<std::uint8_t>(page[1]) != kVpdUnitSerialPage) {
    return std::nullopt;
  }
  const std::size_t length = (std::size_t{static_cast<std::uint8_t>(page[2])} << 8) |
                             std::size_t{static_cast<std::uint8_t>(page[3])};
  if (length > page.size() - kVpdHeaderSize) return std::nullopt;
  return std::string(page.substr(kVpdHeaderSize, length));
}

// The file holding the serial of `disk` (a firstFixedDisk name) in `diskDir`, the
// disk's directory under sysfs block/, as it stands; nullopt when there is none.
std::optional<std::string> sysfsSerialFile(const std::filesystem::path& diskDir, std::string_view disk) {
  // A namespace's device is its controller, or its subsystem when the kernel joins
  // the paths to it; both show the controller's serial.
  if (disk.starts_with("nvme")) return readFileStart(diskDir / "device" / "serial", kSerialLength);
  if (disk.starts_with("vd")) return readFileStart(diskDir / "serial", kSerialLength);
  if (disk.starts_with("sd")) {
    const std::optional<std::string> page = readFileStart(diskDir / "device" / "vpd_pg80", kVpdPageMax);
    return page ? vpdUnitSerial(*page) : std::nullopt;
  }
  return std::nullopt;  // hd*: no serial in sysfs
}

// At most the first 20 bytes of `serial`, ending before the first zero byte.
std::string serialUpToZero(std::string_view serial) {
  serial = serial.substr(0, kSerialLength);
  return std::string(serial.substr(0, serial.find('\0')));
}

bool isTrimmed(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

void swapBytePairs(std::span<std::uint8_t> buffer) {
  for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) std::swap(buffer[i], buffer[i + 1]);
}

std::string readDiskSerial(DiskAccess& disks) {
  const std::unique_ptr<DiskDevice> device = disks.openFirstDisk();
  if (!device) return {};
  return device->isNvme() ? nvmeSerial(*device) : ataSerial(*device);
}

std::string readDiskSerial() { return readDiskSerial(linuxDiskAccess()); }

std::string sysfsDiskSerial(const std::filesystem::path& sysRoot) {
  const std::optional<std::string> disk = firstFixedDisk(sysRoot);
  if (!disk) return {};
  const std::optional<std::string> serial = sysfsSerialFile(sysRoot / "block" / *disk, *disk);
  return serial ? serialUpToZero(*serial) : std::string();
}

std::string trimIdentifier(std::string_view serial) {
  while (!serial.empty() && isTrimmed(serial.front())) serial.remove_prefix(1);
  while (!serial.empty() && isTrimmed(serial.back())) serial.remove_suffix(1);
  return std::string(serial);
}

std::string machineIdentifier(DiskAccess& disks, const std::filesystem::path& sysRoot) {
  std::string identifier = trimIdentifier(readDiskSerial(disks));
  if (!identifier.empty()) return identifier;
  return trimIdentifier(sysfsDiskSerial(sysRoot));
}

std::string machineIdentifier() { return machineIdentifier(linuxDiskAccess(), "/sys"); }

std::string identifierFromIdentifyBlock(std::span<const std::uint8_t> block512) {
  if (block512.size() != kAtaIdentifySize) return {};
  return trimIdentifier(serialFromAtaIdentify(block512.first<kAtaIdentifySize>()));
}

}  // namespace marovia
