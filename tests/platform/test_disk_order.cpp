/*
 * Tests OrderWholeDisks, which keeps only names of whole disks. In the cases, nvme comes before
 * sd, then hd, then vd; NVMe numbers compare numerically, and shorter letter suffixes precede
 * longer ones (sdz before sdaa). Partitions, loop, optical, mapper, RAM and malformed names are
 * dropped, the empty string among them.
 */
#include "platform/disk_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marovia {
namespace {

using Names = std::vector<std::string>;

TEST(OrderWholeDisks, PutsTheFirstDiskFirst) {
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
    EXPECT_EQ(OrderWholeDisks(names), ordered);
  }
}

TEST(OrderWholeDisks, LeavesOutWhatIsNoWholeDisk) {
  const Names names{"loop0", "sr0", "dm-0", "md0", "zram0", "ram0", "nbd0", "mmcblk0", "sda1", "sd",
                    "sdA", "nvme0", "nvme0n", "nvme0n1p1", "nvme0c0n1", "nvmexn1", "vd", "xvda", ""};
  EXPECT_EQ(OrderWholeDisks(names), Names{});
  EXPECT_EQ(OrderWholeDisks({"loop0", "vda", "zram0"}), Names{"vda"});
}

}  // namespace
}  // namespace marovia
