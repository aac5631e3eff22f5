/*
 * Checks how whole-disk names are picked out and put in order, and which disk counts as the first
 * fixed one in a sysfs tree. orderWholeDisks is given plain name lists. firstFixedDisk is given
 * the root of a SysfsTree built for each case, and that tree is removed at the end of each loop
 * pass.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identity/disk_device.h"
#include "sysfs_tree.h"

namespace marovia {
namespace {

using Names = std::vector<std::string>;

TEST(OrderWholeDisks, PutsTheFirstDiskFirst) {
  // The expected lists put NVMe before sd before hd before vd. Within sd, shorter names come
  // before longer ones (sdz before sdaa). NVMe numbers are compared as numbers (nvme2n1 before
  // nvme10n1, nvme0n1 before nvme0n2).
  const std::vector<std::pair<Names, Names>> cases{
      {{"sdaa", "sdb", "sda", "sdz"}, {"sda", "sdb", "sdz", "sdaa"}},
      {{"sdba", "sdab", "sdzz", "sdaaa"}, {"sdab", "sdba", "sdzz", "sdaaa"}},
      {{"nvme1n1", "nvme0n2", "nvme10n1", "nvme0n1", "nvme2n1"},
       {"nvme0n1", "nvme0n2", "nvme1n1", "nvme2n1", "nvme10n1"}},
      {{"vda", "hda", "sdb", "nvme0n1"}, {"nvme0n1", "sdb", "hda", "vda"}},
      {{"vdb", "vda"}, {"vda", "vdb"}},
  };
  for (const auto& [names, ordered] : cases) {
    SCOPED_TRACE(::testing::PrintToString(names));
    EXPECT_EQ(orderWholeDisks(names), ordered);
  }
}

TEST(OrderWholeDisks, LeavesOutWhatIsNoWholeDisk) {
  // All of these drop out: partitions, controllers, names without a drive letter or namespace,
  // capital letters, other device kinds and the empty name.
  const Names names{"loop0",     "sr0",     "dm-0", "md0",  "zram0", "ram0",   "nbd0",
                    "mmcblk0",   "sda1",    "sd",   "sdA",  "nvme0", "nvme0n", "nvme0n1p1",
                    "nvme0c0n1", "nvmexn1", "vd",   "xvda", ""};
  EXPECT_EQ(orderWholeDisks(names), Names{});
  EXPECT_EQ(orderWholeDisks({"loop0", "vda", "zram0"}), Names{"vda"});
}

TEST(FirstFixedDisk, TakesTheFirstWholeDiskThatIsNotRemovable) {
  using test_sysfs::File;
  struct Case {
    std::string_view name;
    std::vector<File> files;
    std::optional<std::string> first;
  };
  // Only entries under block are looked at. A disk with no removable file is kept as fixed, and a
  // tree holding only class/block yields no disk.
  const Case cases[] = {
      {"removable passed over",
       {{"block/sda/removable", "1\n"}, {"block/sdb/removable", "1\n"}, {"block/sdc/removable", "0\n"}},
       "sdc"},
      {"a missing flag counts as fixed", {{"block/sda/size", "0\n"}}, "sda"},
      {"in disk order, not listing order",
       {{"block/vda/removable", "0\n"}, {"block/sdb/removable", "0\n"}, {"block/nvme1n1/removable", "0\n"}},
       "nvme1n1"},
      {"other block devices left out",
       {{"block/loop0/removable", "0\n"}, {"block/sr0/removable", "1\n"}},
       std::nullopt},
      {"every disk removable", {{"block/sda/removable", "1\n"}}, std::nullopt},
      {"no block directory", {{"class/block/sda", ""}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test_sysfs::SysfsTree tree(c.files);
    EXPECT_EQ(firstFixedDisk(tree.Root()), c.first);
  }
}

}  // namespace
}  // namespace marovia
