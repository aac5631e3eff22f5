#pragma once
// The machine identifier: the serial number of the first physical disk, as the disk
// itself reports it. Every function here asks the disk afresh and keeps no state.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/disk_device.h"

namespace marovia {

// Exchanges the two bytes of each of the first size/2 pairs, in place; an odd last
// byte stays. ATA strings hold two characters per 16-bit word, the first in the high
// byte, so in memory each pair stands in reverse reading order until swapped.
void SwapBytePairs(std::span<std::uint8_t> buffer);

// The serial number of the first disk of `disks`, untrimmed, at most 20 bytes and
// ending before the first zero byte: words 10 to 19 of ATA IDENTIFY DEVICE put into
// reading order, or for NVMe bytes 4 to 23 of Identify Controller. The empty string
// when there is no disk, it cannot be opened or it refuses the command; the device
// is closed before this returns, on every path. Blocks for the command (seconds at
// most).
std::string GetDiskSerial(IDiskAccess& disks);
std::string GetDiskSerial();  // this machine's disks

// `serial` without the bytes 0x00 to 0x20 at either end; inner blanks stay.
std::string TrimIdentifier(std::string_view serial);

// The trimmed serial of the first disk: what the service is told as the machine's
// identity. Empty when the disk cannot be asked.
std::string MachineIdentifier(IDiskAccess& disks);
std::string MachineIdentifier();  // this machine's disks

// The machine identifier a saved 512-byte IDENTIFY DEVICE block gives; the empty
// string for a block of any other size.
std::string IdentifierFromIdentifyBlock(std::span<const std::uint8_t> block512);

}  // namespace marovia
