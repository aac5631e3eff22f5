// Memory of a group of processes that does not depend on what else runs on the
// machine: the number of distinct physical pages the processes have resident.
//
// The proportional set size (PSS) splits a page among every process of the
// machine that maps it, so a tree's summed PSS drops when another program
// with the same libraries happens to run (measured here: 245 to 330 MiB for
// the same program). Counting each physical page once across the given
// processes gives what the tree would show as PSS if it ran alone.
//
//   tree_pages PID...
//
// Prints "<distinct kB> <resident kB>": the distinct pages, and the plain sum
// of the resident pages (the summed RSS). Processes that end meanwhile are
// skipped. Reads /proc/PID/pagemap, whose frame numbers only a process with
// CAP_SYS_ADMIN sees; without them it fails rather than print a wrong figure.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kPresent = std::uint64_t{1} << 63;
constexpr std::uint64_t kFrameMask = (std::uint64_t{1} << 55) - 1;

struct Range {
  std::uint64_t start;
  std::uint64_t end;
};

// The address ranges of PID that hold resident pages, read from its smaps.
std::vector<Range> ResidentRanges(const std::string& pid) {
  std::vector<Range> ranges;
  std::ifstream smaps("/proc/" + pid + "/smaps");
  std::string line;
  Range current{};
  while (std::getline(smaps, line)) {
    const auto dash = line.find('-');
    const auto blank = line.find(' ');
    if (dash != std::string::npos && blank != std::string::npos && dash < blank &&
        line.find_first_not_of("0123456789abcdef") == dash) {
      current = {std::strtoull(line.c_str(), nullptr, 16),
                 std::strtoull(line.c_str() + dash + 1, nullptr, 16)};
    } else if (line.starts_with("Rss:") && std::strtoull(line.c_str() + 4, nullptr, 10) > 0) {
      ranges.push_back(current);
    }
  }
  return ranges;
}

// Appends the frame numbers of the resident pages of PID to frames; false when
// the kernel hides them.
bool AppendFrames(const std::string& pid, std::uint64_t pageSize, std::vector<std::uint64_t>& frames) {
  std::FILE* pagemap = std::fopen(("/proc/" + pid + "/pagemap").c_str(), "rb");
  if (pagemap == nullptr) return true;  // the process has ended
  bool visible = true;
  std::vector<std::uint64_t> entries;
  for (const Range& range : ResidentRanges(pid)) {
    const std::uint64_t first = range.start / pageSize;
    entries.resize((range.end - range.start) / pageSize);
    if (::pread(::fileno(pagemap), entries.data(), entries.size() * sizeof entries[0],
                static_cast<off_t>(first * sizeof entries[0])) !=
        static_cast<ssize_t>(entries.size() * sizeof entries[0])) {
      continue;  // [vsyscall] and ranges that went away
    }
    for (const std::uint64_t entry : entries) {
      if ((entry & kPresent) == 0) continue;
      const std::uint64_t frame = entry & kFrameMask;
      if (frame == 0) visible = false;
      frames.push_back(frame);
    }
  }
  std::fclose(pagemap);
  return visible;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PID...\n", argv[0]);
    return 2;
  }
  const auto pageSize = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  std::vector<std::uint64_t> frames;
  for (int i = 1; i < argc; ++i) {
    if (!AppendFrames(argv[i], pageSize, frames)) {
      std::fprintf(stderr, "%s: page frame numbers are hidden (needs CAP_SYS_ADMIN)\n", argv[0]);
      return 1;
    }
  }
  const std::size_t resident = frames.size();
  std::sort(frames.begin(), frames.end());
  const auto distinct = static_cast<std::size_t>(std::unique(frames.begin(), frames.end()) - frames.begin());
  std::printf("%llu %llu\n", static_cast<unsigned long long>(distinct * pageSize / 1024),
              static_cast<unsigned long long>(resident * pageSize / 1024));
  return 0;
}
