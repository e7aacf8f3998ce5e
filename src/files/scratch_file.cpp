#include "files/scratch_file.hpp"

#include <cerrno>
#include <filesystem>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace gmf {

ScratchFile::ScratchFile() {
#ifndef _WIN32
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) return;
  std::string name = (folder / "gmfkit-scratch-XXXXXX").string();
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  // mkstemp makes the file anew, readable by its owner alone; unlinked at once, it goes when closed.
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return;
  ::unlink(path.data());
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  fd_ = fd;
#endif
}

ScratchFile::~ScratchFile() {
#ifndef _WIN32
  if (fd_ >= 0) ::close(fd_);
#endif
}

bool ScratchFile::write(std::string_view bytes) {
  if (failed_) return false;
#ifndef _WIN32
  if (fd_ >= 0) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A full temporary folder: what it holds moves to memory, and the rest goes there too.
        if (!intoMemory()) return false;
        break;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
      written_ += static_cast<size_t>(n);
    }
    if (bytes.empty()) return true;
  }
#endif
  held_.append(bytes);
  return true;
}

bool ScratchFile::intoMemory() {
#ifndef _WIN32
  held_.resize(written_);
  for (size_t at = 0; at < written_;) {
    const ssize_t n = ::pread(fd_, held_.data() + at, written_ - at, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      held_.clear();
      return false;
    }
    at += static_cast<size_t>(n);
  }
  ::close(fd_);
  fd_ = -1;
#endif
  return true;
}

void ScratchFile::clear() {
  reading_ = InputFile();
  failed_ = false;
  held_.clear();
#ifndef _WIN32
  written_ = 0;
  if (fd_ >= 0 && (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)) failed_ = true;
#endif
}

bool ScratchFile::finish(std::string& why) {
  why.clear();
  reading_ = InputFile();
  if (failed_) {
    why = "the temporary file could not be written (is the disk full?)";
    return false;
  }
#ifndef _WIN32
  if (fd_ >= 0) {
    reading_ = InputFile::map(fd_, why);
    // A file that cannot be mapped is read into memory instead.
    if (!why.empty() && intoMemory()) why.clear();
  }
#endif
  return why.empty();
}

}  // namespace gmf
