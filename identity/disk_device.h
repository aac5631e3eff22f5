#pragma once
// Asking the first physical disk who it is. The Linux code sits behind these two
// interfaces so that tests can hand in recorded IDENTIFY data.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace marovia {

// One opened disk. Destroying it closes the device.
class DiskDevice {
 public:
  virtual ~DiskDevice() = default;
  // ATA IDENTIFY DEVICE (0xEC): fills `out` with the 512 bytes of identify data.
  // False when the device or the path to it refuses the command; `out` is then
  // unspecified.
  virtual bool ataIdentify(std::span<std::uint8_t, 512> out) = 0;
  // NVMe Identify Controller (CNS 1): fills `out` with the 4096-byte data structure.
  // False when the command fails; `out` is then unspecified.
  virtual bool nvmeIdentifyController(std::span<std::uint8_t, 4096> out) = 0;
  // True for an NVMe namespace, which answers nvmeIdentifyController, not ataIdentify.
  virtual bool isNvme() const = 0;
};

class DiskAccess {
 public:
  virtual ~DiskAccess() = default;
  // Opens the first physical disk afresh; null when there is none or it cannot be
  // opened (no permission).
  virtual std::unique_ptr<DiskDevice> openFirstDisk() = 0;
};

// This machine's disks. The first physical disk is firstFixedDisk("/sys"). It is
// opened read-only from /dev and asked through SG_IO (an ATA PASS-THROUGH command)
// or, for NVMe, the NVMe admin command ioctl. In practice that takes root: read
// access to the device node, CAP_SYS_RAWIO for the ATA command, CAP_SYS_ADMIN for
// the NVMe one. Each command times out after 3 s.
DiskAccess& linuxDiskAccess();

// The whole-disk names among `names` (entries of /sys/block), first disk first:
// NVMe namespaces (nvme<controller>n<namespace>) before sd*, hd*, vd* disks, since an
// external USB disk shows up as sd*; within a kind by number, so sda < sdb < sdz <
// sdaa and nvme0n1 < nvme0n2 < nvme1n1. Every other name (loop0, sr0, dm-0, md0,
// zram0, partitions) is left out.
std::vector<std::string> orderWholeDisks(std::vector<std::string> names);

// The name of the first physical disk of the sysfs tree at `sysRoot` ("/sys" on a
// running system): among the entries of `sysRoot`/block, the first in the order of
// orderWholeDisks whose `removable` flag does not read 1 (a missing flag counts as
// fixed). nullopt when there is none or the listing cannot be read.
std::optional<std::string> firstFixedDisk(const std::filesystem::path& sysRoot);

}  // namespace marovia
