#pragma once
// The machine identifier: the serial number of the first physical disk, as the disk
// itself reports it, or, where the disk cannot be asked without privileges, as the
// kernel shows it to every user under sysfs. Every function here asks afresh and
// keeps no state.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "identity/disk_device.h"

namespace marovia {

// Exchanges the two bytes of each of the first size/2 pairs, in place; an odd last
// byte stays. ATA strings hold two characters per 16-bit word, the first in the high
// byte, so in memory each pair stands in reverse reading order until swapped.
void swapBytePairs(std::span<std::uint8_t> buffer);

// The serial number of the first disk of `disks`, untrimmed, at most 20 bytes and
// ending before the first zero byte: words 10 to 19 of ATA IDENTIFY DEVICE put into
// reading order, or for NVMe bytes 4 to 23 of Identify Controller. The empty string
// when there is no disk, it cannot be opened or it refuses the command; the device
// is closed before this returns, on every path. Blocks for the command (seconds at
// most).
std::string readDiskSerial(DiskAccess& disks);
std::string readDiskSerial();  // this machine's disks

// `serial` without the bytes 0x00 to 0x20 at either end; inner blanks stay.
std::string trimIdentifier(std::string_view serial);

// The serial number of the first disk of the sysfs tree at `sysRoot` (firstFixedDisk),
// read from what the kernel lets every user read: for sd* the unit serial number VPD
// page `block/<disk>/device/vpd_pg80`, which is refused unless its header names page
// 0x80 and a length the file holds (an ATA disk's page carries IDENTIFY words 10 to
// 19 in reading order); for NVMe `block/<disk>/device/serial`, the controller's or
// subsystem's; for vd* `block/<disk>/serial`. Reduced as readDiskSerial's: untrimmed,
// at most 20 bytes, ending before the first zero byte; a text file's line end may
// stay. Empty when there is no disk or its file is missing, unreadable or refused;
// no other disk stands in.
std::string sysfsDiskSerial(const std::filesystem::path& sysRoot = "/sys");

// The machine identifier: what the service is told as the machine's identity. The
// trimmed serial the first disk of `disks` reports; when that is empty (no
// permission, command refused, blank serial), the trimmed sysfsDiskSerial(sysRoot);
// empty when neither gives one.
std::string machineIdentifier(DiskAccess& disks, const std::filesystem::path& sysRoot);
std::string machineIdentifier();  // this machine's disks and /sys

// The machine identifier a saved 512-byte IDENTIFY DEVICE block gives; the empty
// string for a block of any other size.
std::string identifierFromIdentifyBlock(std::span<const std::uint8_t> block512);

}  // namespace marovia
