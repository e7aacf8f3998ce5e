// A converter's input file, mapped read-only where the system allows (read whole elsewhere), with
// the pages a reader has passed let go so that a long document does not stay resident as it is read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace gmf {

class InputFile {
 public:
  InputFile() = default;
  // An empty file gives an empty view; why is empty on success.
  static InputFile open(const std::filesystem::path& path, std::string& why);
#ifndef _WIN32
  // The file open as descriptor fd (which stays the caller's), mapped; why is empty on success.
  static InputFile map(int fd, std::string& why);
#endif
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  std::string_view view() const { return {data_, size_}; }
  // Nothing before offset is needed soon. Views into that part stay valid: a mapped page is read
  // from the file again should anyone look back, and a file read whole keeps its bytes. An offset
  // behind the one before starts a new pass.
  void releaseBefore(size_t offset);
  // Nothing in [from, to) is needed soon; the whole pages inside it are let go. Safe to call from
  // several threads at once, for ranges of their own.
  void releaseRange(size_t from, size_t to) const;

 private:
  void reset();
  const char* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
  size_t released_ = 0;
  std::unique_ptr<char[]> held_;  // the bytes, where the file is read rather than mapped
};

}  // namespace gmf
