/*
 * Tests the machine identifier. It is the serial read from the first disk through a DiskAccess and
 * then trimmed, with a sysfs tree read when the disk gives nothing usable. FakeDiskAccess hands
 * out FakeDisk objects that answer the ATA or NVMe identify command with a prepared block. Every
 * open, command and close is recorded in a shared DiskLog, so tests can check that each opened
 * disk is closed. Recorded trees come from the MAROVIA_SYSFS_FIXTURES directory, and built ones
 * from SysfsTree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identity/machine_id.h"
#include "sysfs_tree.h"

namespace marovia {
namespace {

using namespace std::literals;
using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A recorded sysfs tree (tests/session/sysfs/<name>).
std::filesystem::path Recorded(std::string_view name) {
  return std::filesystem::path(MAROVIA_SYSFS_FIXTURES) / name;
}

// A sysfs tree without disks, for the cases where only the disk is asked.
const std::filesystem::path kNoDisks = Recorded("none");

// An IDENTIFY DEVICE block with `serialInMemory` at bytes 20 to 39 (zero-filled to
// 20 bytes) and 0xFF everywhere else, so that reading the wrong bytes shows.
Bytes AtaBlock(std::string_view serialInMemory) {
  Bytes block(512, 0xFF);
  // Zeroing first makes a serial shorter than twenty bytes end at a zero byte; for example, "1032"
  // leaves bytes 24 to 39 zero.
  std::fill_n(block.begin() + 20, 20, std::uint8_t{0});
  std::copy(serialInMemory.begin(), serialInMemory.end(), block.begin() + 20);
  return block;
}

// Identify Controller data with `serial` at bytes 4 to 23, 0xFF everywhere else.
Bytes NvmeBlock(std::string_view serial) {
  Bytes block(4096, 0xFF);
  std::fill_n(block.begin() + 4, 20, std::uint8_t{0});
  std::copy(serial.begin(), serial.end(), block.begin() + 4);
  return block;
}

// What the fake disk was asked; shared by the access and the devices it opens.
struct DiskLog {
  int opens = 0;
  int closes = 0;
  int ataCommands = 0;
  int nvmeCommands = 0;
};

class FakeDisk final : public DiskDevice {
 public:
  // The log is held by reference, so it must outlive the disk; FakeDiskAccess passes its own log
  // member.
  FakeDisk(DiskLog& log, bool nvme, std::optional<Bytes> reply)
      : m_log(log), m_nvme(nvme), m_reply(std::move(reply)) {}
  // Counting closes in the destructor ties each close to the end of the unique_ptr that
  // openFirstDisk returned.
  ~FakeDisk() override { ++m_log.closes; }

  bool ataIdentify(std::span<std::uint8_t, 512> out) override {
    ++m_log.ataCommands;
    return Answer(out);
  }
  bool nvmeIdentifyController(std::span<std::uint8_t, 4096> out) override {
    ++m_log.nvmeCommands;
    return Answer(out);
  }
  bool isNvme() const override { return m_nvme; }

 private:
  // Takes either fixed-size span as a dynamic one. No reply, or a reply whose size differs from
  // the command's buffer, refuses the command; for example, a 512-byte block given to an NVMe
  // disk.
  bool Answer(std::span<std::uint8_t> out) {
    std::ranges::fill(out, std::uint8_t{0xEE});  // a refused command may leave anything behind
    if (!m_reply || m_reply->size() != out.size()) return false;
    std::ranges::copy(*m_reply, out.begin());
    return true;
  }
  DiskLog& m_log;
  bool m_nvme;
  std::optional<Bytes> m_reply;
};

// A first disk that opens (or not) and answers with a recorded block, or refuses
// the command when there is none.
class FakeDiskAccess final : public DiskAccess {
 public:
  // Absent stands for a disk that cannot be opened: openFirstDisk returns null and counts no open.
  static FakeDiskAccess Absent() { return FakeDiskAccess(false, false, std::nullopt); }
  static FakeDiskAccess Ata(std::optional<Bytes> reply) {
    return FakeDiskAccess(true, false, std::move(reply));
  }
  static FakeDiskAccess Nvme(std::optional<Bytes> reply) {
    return FakeDiskAccess(true, true, std::move(reply));
  }

  // Each open copies the stored reply into a new FakeDisk, so every call answers alike and each
  // open is counted on its own.
  std::unique_ptr<DiskDevice> openFirstDisk() override {
    if (!m_present) return nullptr;
    ++log.opens;
    return std::make_unique<FakeDisk>(log, m_nvme, m_reply);
  }

  DiskLog log;

 private:
  FakeDiskAccess(bool present, bool nvme, std::optional<Bytes> reply)
      : m_present(present), m_nvme(nvme), m_reply(std::move(reply)) {}
  bool m_present;
  bool m_nvme;
  std::optional<Bytes> m_reply;
};

// An odd last byte has no partner and stays put; {0x31, 0x30, 0x33, 0x32} becomes the bytes of
// "0123".
TEST(SwapBytePairs, SwapsEachWholePairInPlace) {
  const std::vector<std::pair<Bytes, Bytes>> cases{
      {{}, {}},
      {{1}, {1}},
      {{1, 2}, {2, 1}},
      {{1, 2, 3}, {2, 1, 3}},
      {{0x31, 0x30, 0x33, 0x32}, ToBytes("0123")},
      {{1, 2, 3, 4, 5, 6, 7}, {2, 1, 4, 3, 6, 5, 7}},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(::testing::PrintToString(input));
    Bytes buffer = input;
    swapBytePairs(buffer);
    EXPECT_EQ(buffer, expected);
  }
}

TEST(SwapBytePairs, LeavesBytesBeyondTheGivenLengthAlone) {
  Bytes buffer{1, 2, 3, 4, 5, 6};
  // Only the first three bytes are given: 1 and 2 swap, 3 has no partner, and 4 to 6 lie outside
  // the span.
  swapBytePairs(std::span(buffer).first(3));
  EXPECT_EQ(buffer, (Bytes{2, 1, 3, 4, 5, 6}));
}

struct SerialCase {
  std::string_view name;
  std::string_view serialInMemory;  // bytes 20 to 39 as the drive returns them
  std::string_view serial;          // what readDiskSerial gives
  std::string_view identifier;      // what machineIdentifier gives
};

// readDiskSerial swaps each serialInMemory pairwise and keeps the padding. machineIdentifier and
// identifierFromIdentifyBlock also trim bytes up to 0x20 at both ends. For example, "\0A32" swaps
// to "A\0" then "23", and the zero byte cuts it to "A".
const SerialCase kAtaCases[] = {
    {"pairs in reverse reading order", "1032", "0123", "0123"},
    {"padded at the front", "      4SWEXNR0214365", "      S4EWNX0R123456", "S4EWNX0R123456"},
    {"padded at the back", "DWW-CCN4674523 1    ", "WD-WCC4N7654321     ", "WD-WCC4N7654321"},
    {"inner blanks stay", "BA  DC              ", "AB  CD              ", "AB  CD"},
    {"all twenty bytes used", "BADCFEHGJILKNMPORQTS", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
    {"a zero byte ends it", "1032X\0YZ"sv, "0123", "0123"},
    {"a zero byte right after the swap", "\0A32"sv, "A", "A"},
    {"all zeros", "", "", ""},
    {"control bytes at the ends",
     "\t\x1F"
     "BA\x01 ",
     "\x1F\t"
     "AB \x01",
     "AB"},
    {"bytes above 0x7F pass",
     "\xA9\xC3"
     "1 ",
     "\xC3\xA9"
     " 1",
     "\xC3\xA9 1"},
};

// Each case goes through three entry points, and an ATA disk must never be sent the NVMe command.
TEST(MachineIdentifier, FromRecordedAtaIdentifyBlocks) {
  for (const SerialCase& c : kAtaCases) {
    SCOPED_TRACE(c.name);
    FakeDiskAccess disks = FakeDiskAccess::Ata(AtaBlock(c.serialInMemory));
    EXPECT_EQ(readDiskSerial(disks), c.serial);
    EXPECT_EQ(machineIdentifier(disks, kNoDisks), c.identifier);
    EXPECT_EQ(identifierFromIdentifyBlock(AtaBlock(c.serialInMemory)), c.identifier);
    EXPECT_EQ(disks.log.nvmeCommands, 0);
  }
}

// NVMe serials are read without the pair swap, so the serial equals the bytes in memory. Only the
// zero byte and trimming change them.
TEST(MachineIdentifier, FromNvmeIdentifyControllerSerialAsItStands) {
  const std::vector<SerialCase> cases{
      {"padded at the back", "S5GXNX0R123456      ", "S5GXNX0R123456      ", "S5GXNX0R123456"},
      {"all twenty bytes used", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
      {"a zero byte ends it",
       "0123\0"
       "456"sv,
       "0123", "0123"},
  };
  for (const SerialCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDiskAccess disks = FakeDiskAccess::Nvme(NvmeBlock(c.serialInMemory));
    EXPECT_EQ(readDiskSerial(disks), c.serial);
    EXPECT_EQ(machineIdentifier(disks, kNoDisks), c.identifier);
    EXPECT_EQ(disks.log.ataCommands, 0);
  }
}

// A refused command still counts one open, and that disk must be closed again; an absent disk
// opens nothing.
TEST(MachineIdentifier, EveryFailureGivesEmptyAndClosesWhatWasOpened) {
  struct FailureCase {
    std::string_view name;
    FakeDiskAccess disks;
    int opens;
  };
  FailureCase cases[] = {
      {"no disk or no permission", FakeDiskAccess::Absent(), 0},
      {"ATA command refused", FakeDiskAccess::Ata(std::nullopt), 1},
      {"NVMe command refused", FakeDiskAccess::Nvme(std::nullopt), 1},
  };
  for (FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(machineIdentifier(c.disks, kNoDisks), "");
    EXPECT_EQ(c.disks.log.opens, c.opens);
    EXPECT_EQ(c.disks.log.closes, c.opens);
  }
}

// Two reads give two opens and two commands, so no serial is kept between calls.
TEST(MachineIdentifier, AsksTheDiskAfreshEachTimeAndClosesIt) {
  FakeDiskAccess disks = FakeDiskAccess::Ata(AtaBlock("1032"));
  EXPECT_EQ(machineIdentifier(disks, kNoDisks), "0123");
  EXPECT_EQ(readDiskSerial(disks), "0123");
  EXPECT_EQ(disks.log.opens, 2);
  EXPECT_EQ(disks.log.ataCommands, 2);
  EXPECT_EQ(disks.log.closes, 2);
}

// The sysfs tree is read only when the disk yields no non-blank identifier. A blank serial trims
// to empty and falls back just like a refusal, and with neither source the result is empty.
TEST(MachineIdentifier, AsksTheDiskFirstThenReadsSysfs) {
  struct Case {
    std::string_view name;
    FakeDiskAccess disks;
    std::string_view sysfs;
    std::string_view identifier;
  };
  Case cases[] = {
      {"the disk answers", FakeDiskAccess::Ata(AtaBlock("1032")), "nvme-subsystem", "0123"},
      {"no permission", FakeDiskAccess::Absent(), "nvme-subsystem", "NV23C0000417"},
      {"ATA command refused", FakeDiskAccess::Ata(std::nullopt), "virtio", "VQ-DATA-0001"},
      {"NVMe command refused", FakeDiskAccess::Nvme(std::nullopt), "nvme-controller", "NV23C0000417"},
      {"a blank serial", FakeDiskAccess::Nvme(NvmeBlock("                    ")), "virtio", "VQ-DATA-0001"},
      {"neither", FakeDiskAccess::Absent(), "none", ""},
      {"neither, the disk refusing", FakeDiskAccess::Ata(std::nullopt), "none", ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(machineIdentifier(c.disks, Recorded(c.sysfs)), c.identifier);
    EXPECT_EQ(c.disks.log.closes, c.disks.log.opens);
  }
}

// ATA strings: two characters to a 16-bit word, the first in the high byte, the word
// stored little-endian.
Bytes IdentifyBlockWithSerial(std::string_view serial20) {
  // Zero elsewhere, unlike AtaBlock's 0xFF. It is built from the serial as read, not as the drive
  // stores it.
  Bytes block(512, 0x00);
  for (std::size_t word = 0; word < 10; ++word) {
    const auto high = static_cast<std::uint8_t>(serial20[2 * word]);
    const auto low = static_cast<std::uint8_t>(serial20[2 * word + 1]);
    // For example, "WD" gives 0x5744, stored as 0x44 then 0x57, so memory reads "DW", the swapped
    // form that AtaBlock's cases are written in.
    const std::uint16_t value = static_cast<std::uint16_t>((high << 8) | low);
    block[2 * (10 + word)] = static_cast<std::uint8_t>(value & 0xFF);
    block[2 * (10 + word) + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  return block;
}

TEST(MachineIdentifier, IdentifyBlockAndSysfsPageOfOneDiskAgree) {
  // Right-justified as drives store it; libata's page carries the same twenty bytes.
  constexpr std::string_view kSerial = "     WD-WCC4N1234567";
  static_assert(kSerial.size() == 20);
  const Bytes block = IdentifyBlockWithSerial(kSerial);
  // Header: device type 0, page 0x80, then length 0x0014, which is kSerial's twenty bytes.
  const std::string page = "\x00\x80\x00\x14"s + std::string(kSerial);
  const test_sysfs::SysfsTree tree({{"block/sda/removable", "0\n"}, {"block/sda/device/vpd_pg80", page}});

  FakeDiskAccess disks = FakeDiskAccess::Ata(block);
  // Both keep the five leading blanks, so the raw serials match before any trimming.
  EXPECT_EQ(readDiskSerial(disks), sysfsDiskSerial(tree.Root()));
  const std::string fromBlock = identifierFromIdentifyBlock(block);
  EXPECT_EQ(fromBlock, "WD-WCC4N1234567");
  FakeDiskAccess noPermission = FakeDiskAccess::Absent();
  // Without disk access the identifier comes from the VPD page, and it must equal the one taken
  // from the block.
  EXPECT_EQ(machineIdentifier(noPermission, tree.Root()), fromBlock);
}

// Only a block of exactly 512 bytes is read; 511 bytes, 513 bytes and no bytes all give empty.
TEST(IdentifierFromIdentifyBlock, RefusesABlockOfAnotherSize) {
  const Bytes block = AtaBlock("1032");
  EXPECT_EQ(identifierFromIdentifyBlock(std::span(block).first(511)), "");
  Bytes longer = block;
  longer.push_back(0);
  EXPECT_EQ(identifierFromIdentifyBlock(longer), "");
  EXPECT_EQ(identifierFromIdentifyBlock({}), "");
}

// Bytes 0x00 to 0x20 are cut only at either end. Inner blanks, '!' (0x21), 0x7F and bytes above
// 0x7F stay.
TEST(TrimIdentifier, RemovesBytesUpTo0x20AtBothEndsOnly) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {"", ""},
      {" \t\r\n", ""},
      {"\0\x01 AB C \x20\0"sv, "AB C"},
      {"!AB!", "!AB!"},
      {"\x7F"
       "AB",
       "\x7F"
       "AB"},
      {"\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& [serial, identifier] : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(serial)));
    EXPECT_EQ(trimIdentifier(serial), identifier);
  }
}

}  // namespace
}  // namespace marovia
