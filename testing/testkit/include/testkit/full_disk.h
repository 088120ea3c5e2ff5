#pragma once

// A disk that is mounted for the test over a folder (a tmpfs), small in bytes or in inodes, and
// filled to the last of them. Mounting needs CAP_SYS_ADMIN; `refusal()` says why it did not take.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>

namespace testkit {

class FullDisk {
 public:
  // `inodes` 0: as many as tmpfs gives for its size.
  FullDisk(const std::filesystem::path& at, std::size_t bytes, std::size_t inodes = 0) : at_(at) {
    std::string options = "size=" + std::to_string(bytes);
    if (inodes != 0) options += ",nr_inodes=" + std::to_string(inodes);
    if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      refusal_ = std::strerror(errno);
    }
  }
  ~FullDisk() {
    if (refusal_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  // Empty once mounted, else why the mount was refused.
  [[nodiscard]] const std::string& refusal() const { return refusal_; }

  // Writes a file of filler until not one byte more fits; answers errno of the last write.
  int fill() const {
    const int fd = ::open((at_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    const std::string block(4096, 'f');
    int failed = 0;
    for (std::size_t size = block.size(); size > 0; size /= 2) {
      while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
      }
      failed = errno;
    }
    ::close(fd);
    return failed;
  }

  // Makes empty files in the folder "inodes" until no other can be made; answers errno of the
  // refused one.
  int fill_inodes() const {
    const auto folder = at_ / "inodes";
    if (::mkdir(folder.c_str(), 0755) != 0) return errno;
    for (int n = 0;; ++n) {
      const int fd = ::open((folder / std::to_string(n)).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) return errno;
      ::close(fd);
    }
  }

 private:
  std::filesystem::path at_;
  std::string refusal_;
};

}  // namespace testkit
