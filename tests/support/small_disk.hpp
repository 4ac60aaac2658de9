#pragma once
// A small memory file system mounted over a test's folder, so that the test can fill the disk
// under a real process and free it again. Needs the test's own namespaces (private_network.hpp);
// processes started afterwards share the mount.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

class SmallDisk {
 public:
  // Mounts `bytes` of memory over `folder`, made first when missing; mounted() tells whether it worked.
  SmallDisk(std::filesystem::path folder, std::size_t bytes) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("none", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }

  // Fills every free byte with a file of its own.
  void fill() {
    const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const std::vector<char> block(4096, 'x');
    for (std::size_t size = block.size(); size > 0; size /= 2)
      while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {}
    ::close(fd);
  }
  void free() { std::filesystem::remove(filler()); }

 private:
  std::filesystem::path filler() const { return folder_ / "disk-filler"; }
  std::filesystem::path folder_;
  bool mounted_ = false;
};

}  // namespace test_support
