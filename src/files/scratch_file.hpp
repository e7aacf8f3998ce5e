// Bytes written once, in order, and then read back, kept out of memory: a document on its way to
// standard output is checked before it goes, and a large one should not be held whole meanwhile.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "files/input_file.hpp"

namespace gmf {

class ScratchFile {
 public:
  // In a temporary file that no name leads to (removed as soon as it is made), in the system's
  // folder for them; in memory where there is none to be had.
  ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile();

  // Appends bytes. Where the temporary file cannot take them (a full disk), it and the rest go to
  // memory; false only where even that failed, after which nothing more is kept.
  bool write(std::string_view bytes);
  // Empty again, for writing anew.
  void clear();
  // Done writing: what was written is to be read through view(), valid while this lives and is not
  // written to or cleared. False, with why, when it cannot be read back.
  bool finish(std::string& why);
  std::string_view view() const { return inFile() ? reading_.view() : std::string_view(held_); }
  // As InputFile's: the pages behind a reader may be let go.
  void releaseBefore(size_t offset) { reading_.releaseBefore(offset); }
  void releaseRange(size_t from, size_t to) const { reading_.releaseRange(from, to); }
  // Whether the bytes stand in a file (rather than in memory).
  bool inFile() const { return fd_ >= 0; }

 private:
  bool intoMemory();

  int fd_ = -1;
  size_t written_ = 0;  // bytes in the file
  bool failed_ = false;
  std::string held_;
  InputFile reading_;
};

}  // namespace gmf
