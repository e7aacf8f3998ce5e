/*
 * Gives a reader one contiguous view of a file's bytes, mapped on POSIX systems and copied to the
 * heap otherwise. Opening tries the mapping first and falls back to reading the whole file when
 * that fails. The mapped flag records which of the two holds the bytes, and so decides whether
 * cleanup unmaps and whether the release calls do anything.
 */
#include "files/input_file.hpp"

#include <algorithm>
#include <fstream>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace gmf {

namespace {

bool readWhole(const std::filesystem::path& path, std::unique_ptr<char[]>& held, size_t& size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const auto end = in.tellg();
  if (end < 0) return false;
  in.seekg(0, std::ios::beg);
  size = static_cast<size_t>(end);
  if (size == 0) return true;
  held = std::make_unique_for_overwrite<char[]>(size);
  in.read(held.get(), static_cast<std::streamsize>(size));
  // A read that ends early shrinks the size to what arrived, so the view never covers unfilled
  // bytes.
  size = static_cast<size_t>(in.gcount());
  return true;
}

}  // namespace

InputFile InputFile::open(const std::filesystem::path& path, std::string& why) {
  InputFile f;
  why.clear();
#ifndef _WIN32
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = "cannot open";
    return f;
  }
  std::string unmapped;
  // The reason for a failed mapping stays local, since the read below may still succeed. A mapping
  // outlives its descriptor, so closing it here is fine.
  f = map(fd, unmapped);
  ::close(fd);
  if (unmapped.empty()) return f;
#endif
  if (!readWhole(path, f.held_, f.size_)) {
    why = "cannot open";
    f.size_ = 0;
    return f;
  }
  f.data_ = f.held_.get();
  return f;
}

#ifndef _WIN32
InputFile InputFile::map(int fd, std::string& why) {
  InputFile f;
  why.clear();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return f;
  }
  // mmap rejects a zero length, so an empty file returns early as a success.
  if (st.st_size == 0) return f;
  const auto size = static_cast<size_t>(st.st_size);
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) {
    why = "cannot map";
    return f;
  }
  ::madvise(p, size, MADV_SEQUENTIAL);
  f.data_ = static_cast<const char*>(p);
  f.size_ = size;
  f.mapped_ = true;
  return f;
}
#endif

InputFile::InputFile(InputFile&& other) noexcept { *this = std::move(other); }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    reset();
    // Emptying the source, its mapped flag included, keeps its destructor from unmapping pages
    // this object now owns.
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
    released_ = std::exchange(other.released_, 0);
    held_ = std::move(other.held_);
  }
  return *this;
}

InputFile::~InputFile() { reset(); }

void InputFile::reset() {
#ifndef _WIN32
  // Needs the old pointer and size, so it comes before they are cleared.
  if (mapped_) ::munmap(const_cast<char*>(data_), size_);
#endif
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
  released_ = 0;
  held_.reset();
}

void InputFile::releaseBefore(size_t offset) {
#ifndef _WIN32
  if (!mapped_) return;
  static const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Rounded down to keep the page holding offset: with 4096-byte pages, 10000 gives 8192.
  const size_t upTo = std::min(offset, size_) / page * page;
  // An offset behind the last one starts a new pass over the file (its pages were read again).
  if (upTo < released_) released_ = 0;
  if (upTo == released_) return;
  ::madvise(const_cast<char*>(data_) + released_, upTo - released_, MADV_DONTNEED);
  released_ = upTo;
#else
  (void)offset;
#endif
}

void InputFile::releaseRange(size_t from, size_t to) const {
#ifndef _WIN32
  if (!mapped_) return;
  static const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Rounds inward, so pages shared with a neighbouring range stay: with 4096-byte pages, 5000 to
  // 13000 releases 8192 to 12288.
  const size_t first = (from + page - 1) / page * page;
  const size_t last = std::min(to, size_) / page * page;
  if (last > first) ::madvise(const_cast<char*>(data_) + first, last - first, MADV_DONTNEED);
#else
  (void)from;
  (void)to;
#endif
}

}  // namespace gmf
