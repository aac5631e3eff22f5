// The disk serial an ordinary user can read: from recorded sysfs trees and from trees
// built for the case, never from this machine's /sys.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "identity/machine_id.h"
#include "sysfs_tree.h"

namespace marovia {
namespace {

using namespace std::literals;
using test_sysfs::File;
using test_sysfs::SerialPage;
using test_sysfs::SysfsTree;
using test_sysfs::VpdPage;

// The same fixture root as in the machine identifier tests; a tree that does not exist, such as
// no-such-tree, reads as no serial.
std::filesystem::path Recorded(std::string_view name) {
  return std::filesystem::path(MAROVIA_SYSFS_FIXTURES) / name;
}

TEST(SysfsDiskSerial, FromRecordedTrees) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      // The controller's attribute drops the trailing blanks; the subsystem's keeps
      // all twenty bytes, so its line end falls beyond them.
      {"nvme-controller", "NV23C0000417\n"},
      {"nvme-subsystem", "NV23C0000417        "},
      {"virtio", "VQ-DATA-0001"},
      {"none", ""},
      {"no-such-tree", ""},
  };
  for (const auto& [tree, serial] : cases) {
    SCOPED_TRACE(tree);
    EXPECT_EQ(sysfsDiskSerial(Recorded(tree)), serial);
  }
}

// A removable flag of 0 marks sda as fixed, although a missing flag would count as fixed as well.
const File kSdaFixed{"block/sda/removable", "0\n"};

// For sd disks the serial is read from the device's VPD page 0x80 file.
File SdaPage(std::string page) { return {"block/sda/device/vpd_pg80", std::move(page)}; }

TEST(SysfsDiskSerial, FromEachKindOfDisk) {
  struct Case {
    std::string_view name;
    std::vector<File> files;
    std::string_view serial;
  };
  const std::string libataSerial = "        ZX81KQ07J2A4";
  // sd and NVMe serials are cut at twenty bytes. The sd page's big-endian length is honoured only
  // if the file holds that many bytes, and a page code other than 0x80 or a file shorter than the
  // four-byte header gives empty. NVMe serial files are taken raw, so a short one keeps its line
  // end. vd serials end at a zero byte.
  const Case cases[] = {
      {"sd: the page libata makes", {kSdaFixed, SdaPage(VpdPage(0x80, 20, libataSerial))}, libataSerial},
      {"sd: a serial longer than twenty bytes",
       {kSdaFixed, SdaPage(SerialPage("0123456789ABCDEFGHIJKLMN"))},
       "0123456789ABCDEFGHIJ"},
      {"sd: a zero byte ends it", {kSdaFixed, SdaPage(SerialPage("AB\0CD"sv))}, "AB"},
      {"sd: the length is big-endian, bytes beyond it are left",
       {kSdaFixed, SdaPage(VpdPage(0x80, 5, "ABCDEFGH"))},
       "ABCDE"},
      {"sd: an empty page", {kSdaFixed, SdaPage(SerialPage(""))}, ""},
      {"sd: another page code is refused", {kSdaFixed, SdaPage(VpdPage(0x83, 4, "ABCD"))}, ""},
      {"sd: a length beyond the file is refused", {kSdaFixed, SdaPage(VpdPage(0x80, 21, libataSerial))}, ""},
      {"sd: a length of 0x105 is refused, not read as 5",
       {kSdaFixed, SdaPage(VpdPage(0x80, 0x105, "ABCDEFGH"))},
       ""},
      {"sd: shorter than the header", {kSdaFixed, SdaPage("\0\x80\0"s)}, ""},
      {"sd: an empty file", {kSdaFixed, SdaPage("")}, ""},
      {"sd: no page", {kSdaFixed, {"block/sda/device/model", "DISK\n"}}, ""},
      {"nvme: more than twenty bytes",
       {{"block/nvme0n1/device/serial", "0123456789ABCDEFGHIJKLMN\n"}},
       "0123456789ABCDEFGHIJ"},
      {"nvme: no serial", {{"block/nvme0n1/device/model", "DISK\n"}}, ""},
      {"vd: a zero byte ends it", {{"block/vda/serial", "VQ\0X"s}}, "VQ"},
      {"vd: empty", {{"block/vda/serial", ""}}, ""},
      {"vd: no serial", {{"block/vda/removable", "0\n"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SysfsTree tree(c.files);
    EXPECT_EQ(sysfsDiskSerial(tree.Root()), c.serial);
  }
}

TEST(SysfsDiskSerial, ReadsOnlyTheFirstFixedDisk) {
  struct Case {
    std::string_view name;
    std::vector<File> files;
    std::string_view serial;
  };
  // Only the first fixed disk in disk order is read. When it has no serial, or an empty one, the
  // result stays empty and is not taken from a later disk.
  const Case cases[] = {
      {"NVMe before sd",
       {{"block/nvme0n1/device/serial", "NVME-FIRST\n"},
        {"block/sda/device/vpd_pg80", SerialPage("SATA-SECOND")}},
       "NVME-FIRST\n"},
      {"a removable sda passed over",
       {{"block/sda/removable", "1\n"},
        {"block/sda/device/vpd_pg80", SerialPage("USB-STICK")},
        {"block/sdb/removable", "0\n"},
        {"block/sdb/device/vpd_pg80", SerialPage("SATA-FIXED")}},
       "SATA-FIXED"},
      {"no other disk stands in for a first one without serial",
       {{"block/sda/removable", "0\n"}, {"block/sdb/device/vpd_pg80", SerialPage("SATA-SECOND")}},
       ""},
      {"an empty serial on the first disk is not made up by the next",
       {{"block/vda/serial", ""}, {"block/vdb/serial", "VD-SECOND"}},
       ""},
      {"other block devices are no disks",
       {{"block/loop0/removable", "0\n"}, {"block/dm-0/serial", "DM"}, {"block/vda/serial", "VD-ONLY"}},
       "VD-ONLY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SysfsTree tree(c.files);
    EXPECT_EQ(sysfsDiskSerial(tree.Root()), c.serial);
  }
}

TEST(SysfsDiskSerial, AnUnreadablePageGivesNothing) {
  const SysfsTree tree({kSdaFixed});
  const std::filesystem::path page = tree.Write("block/sda/device/vpd_pg80", SerialPage("SECRET"));
  ASSERT_EQ(sysfsDiskSerial(tree.Root()), "SECRET");
  // Mode 000 makes the page unreadable to an ordinary user; the ASSERT above shows the same page
  // reads fine while it is readable.
  std::filesystem::permissions(page, std::filesystem::perms::none);
  // A process that can still open the file, as root can, cannot show the unreadable case, so the
  // test is skipped.
  if (std::ifstream(page)) {
    GTEST_SKIP() << "this process reads files of mode 000 (root); missing and garbled pages are "
                    "covered by FromEachKindOfDisk";
  }
  EXPECT_EQ(sysfsDiskSerial(tree.Root()), "");
}

}  // namespace
}  // namespace marovia
