#pragma once
// Sysfs trees built for one test: a fresh temporary directory holding the given
// files, removed with the tree.
#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace marovia::test_sysfs {

// One file of a tree: its path under the root and its bytes.
struct File {
  std::string path;
  std::string bytes;
};

class SysfsTree {
 public:
  explicit SysfsTree(const std::vector<File>& files = {}) {
    std::string root = (std::filesystem::temp_directory_path() / "marovia-sysfs-XXXXXX").string();
    if (::mkdtemp(root.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    m_root = root;
    for (const File& file : files) Write(file.path, file.bytes);
  }
  SysfsTree(const SysfsTree&) = delete;
  SysfsTree& operator=(const SysfsTree&) = delete;
  ~SysfsTree() {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

  const std::filesystem::path& Root() const { return m_root; }

  // Writes `bytes` to `relative` under the root, making the directories on the way;
  // returns the file's full path.
  std::filesystem::path Write(std::string_view relative, std::string_view bytes) const {
    const std::filesystem::path path = m_root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::system_error(errno, std::generic_category(), "writing " + path.string());
    return path;
  }

 private:
  std::filesystem::path m_root;
};

// A VPD page as a SCSI device returns it: device type 0 (a disk), `pageCode`, the
// big-endian `length`, then `data`. `length` need not match `data`.
inline std::string VpdPage(std::uint8_t pageCode, std::uint16_t length, std::string_view data) {
  std::string page{'\0', static_cast<char>(pageCode), static_cast<char>(length >> 8),
                   static_cast<char>(length & 0xFF)};
  page += data;
  return page;
}

// The unit serial number page (0x80) holding `serial`, its length stated rightly.
inline std::string SerialPage(std::string_view serial) {
  return VpdPage(0x80, static_cast<std::uint16_t>(serial.size()), serial);
}

}  // namespace marovia::test_sysfs
