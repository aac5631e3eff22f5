#include "identity/disk_device.h"

#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

namespace marovia {
namespace {

constexpr unsigned kCommandTimeoutMs = 3000;

// ---- Which disk is first -------------------------------------------------------

struct DiskRank {
  int kind = 0;             // NVMe first, then sd, hd, vd
  std::uint64_t major = 0;  // NVMe controller, or the letters as a number (a=1, aa=27)
  std::uint64_t minor = 0;  // NVMe namespace
  auto key() const { return std::tie(kind, major, minor); }
};

// Digits as a number; nullopt for none, a non-digit, or more than nine digits.
std::optional<std::uint64_t> ParseNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// Drive letters as a number in bijective base 26: a=1 .. z=26, aa=27.
std::optional<std::uint64_t> ParseLetters(std::string_view letters) {
  if (letters.empty() || letters.size() > 6) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : letters) {
    if (c < 'a' || c > 'z') return std::nullopt;
    value = value * 26 + static_cast<std::uint64_t>(c - 'a' + 1);
  }
  return value;
}

// nvme<controller>n<namespace>; the hidden multipath nodes nvme<c>c<p>n<n> are no match.
std::optional<DiskRank> rankNvme(std::string_view name) {
  if (!name.starts_with("nvme")) return std::nullopt;
  name.remove_prefix(4);
  const std::size_t n = name.find('n');
  if (n == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint64_t> controller = ParseNumber(name.substr(0, n));
  const std::optional<std::uint64_t> space = ParseNumber(name.substr(n + 1));
  if (!controller || !space) return std::nullopt;
  return DiskRank{0, *controller, *space};
}

std::optional<DiskRank> rankDisk(std::string_view name) {
  if (std::optional<DiskRank> nvme = rankNvme(name)) return nvme;
  constexpr std::array<std::string_view, 3> kLetterKinds{"sd", "hd", "vd"};
  for (std::size_t k = 0; k < kLetterKinds.size(); ++k) {
    if (!name.starts_with(kLetterKinds[k])) continue;
    const std::optional<std::uint64_t> index = ParseLetters(name.substr(2));
    if (!index) return std::nullopt;
    return DiskRank{static_cast<int>(k) + 1, *index, 0};
  }
  return std::nullopt;
}

// ---- File descriptors ----------------------------------------------------------

class UniqueFd {
 public:
  explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return m_fd; }
  explicit operator bool() const noexcept { return m_fd >= 0; }

 private:
  void reset() noexcept {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  int m_fd;
};

// ---- ATA through SG_IO ----------------------------------------------------------

// ATA PASS-THROUGH (16) carrying IDENTIFY DEVICE: PIO data-in, one 512-byte block
// whose length is given by the count field, device register 0xA0.
// clang-format off
constexpr std::array<std::uint8_t, 16> kAtaIdentifyCdb{
    0x85,        // ATA PASS-THROUGH (16)
    4 << 1,      // protocol 4: PIO data-in; no 48-bit registers
    0x0E,        // T_DIR from device, BYT_BLOK, T_LENGTH in the count field
    0,    0,     // features
    0,    1,     // count: one block
    0,    0,  0, 0, 0, 0,  // LBA
    0xA0,        // device
    0xEC,        // IDENTIFY DEVICE
    0,           // control
};
// clang-format on

constexpr std::uint8_t kSenseRecoveredError = 0x01;
constexpr std::uint8_t kAtaStatusError = 0x01;
constexpr unsigned kDriverStatusMask = 0x0F;
constexpr unsigned kDriverSense = 0x08;

// Some SCSI-to-ATA layers end every pass-through command with sense data "ATA
// pass-through information available" (RECOVERED ERROR, 00/1D), carrying the ATA
// status. The command succeeded when that status has no error bit.
bool senseReportsAtaSuccess(std::span<const std::uint8_t> sense) {
  if (sense.size() < 14) return false;
  const std::uint8_t responseCode = sense[0] & 0x7F;
  if (responseCode == 0x72 || responseCode == 0x73) {  // descriptor format
    if ((sense[1] & 0x0F) != kSenseRecoveredError || sense[2] != 0x00 || sense[3] != 0x1D) return false;
    const std::size_t end = std::min<std::size_t>(sense.size(), 8U + sense[7]);
    for (std::size_t d = 8; d + 1 < end; d += 2U + sense[d + 1]) {
      if (sense[d] == 0x09 && d + 13 < end) return (sense[d + 13] & kAtaStatusError) == 0;
    }
    return false;
  }
  if (responseCode == 0x70 || responseCode == 0x71) {  // fixed format
    if ((sense[2] & 0x0F) != kSenseRecoveredError || sense[12] != 0x00 || sense[13] != 0x1D) return false;
    return (sense[4] & kAtaStatusError) == 0;
  }
  return false;
}

bool sgIoSucceeded(const sg_io_hdr_t& io, std::span<const std::uint8_t> sense) {
  if ((io.info & SG_INFO_OK_MASK) == SG_INFO_OK) return true;
  if (io.host_status != 0) return false;
  const unsigned driver = io.driver_status & kDriverStatusMask;
  if (driver != 0 && driver != kDriverSense) return false;
  return senseReportsAtaSuccess(sense.first(std::min<std::size_t>(sense.size(), io.sb_len_wr)));
}

// ---- The device -------------------------------------------------------------------

class LinuxDiskDevice final : public DiskDevice {
 public:
  LinuxDiskDevice(UniqueFd fd, bool nvme) : m_fd(std::move(fd)), m_nvme(nvme) {}

  bool ataIdentify(std::span<std::uint8_t, 512> out) override {
    std::ranges::fill(out, std::uint8_t{0});
    std::array<std::uint8_t, 16> cdb = kAtaIdentifyCdb;
    std::array<std::uint8_t, 32> sense{};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.cmd_len = static_cast<unsigned char>(cdb.size());
    io.mx_sb_len = static_cast<unsigned char>(sense.size());
    io.dxfer_len = static_cast<unsigned>(out.size());
    io.dxferp = out.data();
    io.cmdp = cdb.data();
    io.sbp = sense.data();
    io.timeout = kCommandTimeoutMs;
    if (::ioctl(m_fd.get(), SG_IO, &io) != 0) return false;
    return sgIoSucceeded(io, sense);
  }

  bool nvmeIdentifyController(std::span<std::uint8_t, 4096> out) override {
    std::ranges::fill(out, std::uint8_t{0});
    nvme_admin_cmd command{};
    command.opcode = 0x06;  // Identify
    command.addr = reinterpret_cast<std::uintptr_t>(out.data());
    command.data_len = static_cast<std::uint32_t>(out.size());
    command.cdw10 = 1;  // CNS 1: the controller
    command.timeout_ms = kCommandTimeoutMs;
    // 0 is success; a positive value is the NVMe status of a failed command.
    return ::ioctl(m_fd.get(), NVME_IOCTL_ADMIN_CMD, &command) == 0;
  }

  bool isNvme() const override { return m_nvme; }

 private:
  UniqueFd m_fd;
  bool m_nvme;
};

// ---- Finding and opening the first disk ------------------------------------------

bool isRemovable(const std::filesystem::path& blockDir) {
  std::ifstream flag(blockDir / "removable");
  char value = '0';
  return flag.get(value) && value == '1';
}

class LinuxDisks final : public DiskAccess {
 public:
  std::unique_ptr<DiskDevice> openFirstDisk() override {
    const std::optional<std::string> name = firstFixedDisk("/sys");
    if (!name) return nullptr;
    const std::string path = "/dev/" + *name;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return nullptr;
    return std::make_unique<LinuxDiskDevice>(std::move(fd), rankNvme(*name).has_value());
  }
};

}  // namespace

std::vector<std::string> orderWholeDisks(std::vector<std::string> names) {
  std::vector<std::pair<DiskRank, std::string>> disks;
  for (std::string& name : names) {
    if (const std::optional<DiskRank> rank = rankDisk(name)) disks.emplace_back(*rank, std::move(name));
  }
  std::ranges::sort(disks, [](const auto& a, const auto& b) { return a.first.key() < b.first.key(); });
  std::vector<std::string> ordered;
  ordered.reserve(disks.size());
  for (auto& disk : disks) ordered.push_back(std::move(disk.second));
  return ordered;
}

std::optional<std::string> firstFixedDisk(const std::filesystem::path& sysRoot) {
  const std::filesystem::path block = sysRoot / "block";
  std::vector<std::string> names;
  std::error_code error;  // an unreadable listing ends it early; nothing throws
  for (std::filesystem::directory_iterator it(block, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  for (std::string& name : orderWholeDisks(std::move(names))) {
    if (!isRemovable(block / name)) return std::move(name);
  }
  return std::nullopt;
}

DiskAccess& linuxDiskAccess() {
  static LinuxDisks access;
  return access;
}

}  // namespace marovia
