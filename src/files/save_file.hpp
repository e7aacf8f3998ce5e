// Writing a destination the way a careful editor saves: into a temporary file, put in place over the
// destination only once every byte is written, so that nothing ever leaves it half-written or empty.
//
// How to use it: SaveFile file(dst, {.backup = true}); file.open() before the work (it reports a
// missing folder or a read-only destination before anything is converted); file.write() as output is
// made; file.commit(rest) at the end; file.result() then says whether a file was replaced and where
// its old bytes were kept. A program that may be stopped by Ctrl-C calls
// removeTemporariesOnInterrupt() once at its start.
//
// What a replace keeps: the file's permission bits (and its owner and group where the user may set
// them); a destination that is a symbolic link is written at the link's target, so the link stays;
// a destination that already holds exactly the new bytes is left untouched; a destination that is
// no regular file (/dev/null, a named pipe) is written to, never replaced. On Linux the temporary
// file has no name until the commit (O_TMPFILE) where the file system allows it, so a killed
// process leaves nothing behind.
#pragma once

#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>
#include <memory>
#include <string>
#include <string_view>

#include "format/dispatch.hpp"

namespace gmf {

class InputFile;
class Workers;

struct SaveOptions {
  // Keep a replaced file whose bytes differ from the new ones as NAME.bak beside it (one generation:
  // the next backup replaces it).
  bool backup = false;
  // Threads that compare the new bytes with the file they replace, when there is one.
  Workers* workers = nullptr;
  // Asked at the commit, only when a regular file with other bytes is about to be replaced; false
  // keeps it as it is and drops the new bytes (result().declined).
  std::function<bool()> confirmReplace = {};
};

struct SaveResult {
  bool replaced = false;         // an existing file with other bytes was replaced
  bool unchanged = false;        // the destination already held these bytes and was left as it was
  bool declined = false;         // confirmReplace said no: the destination was left as it was
  std::filesystem::path backup;  // where the replaced bytes were kept, when they were
};

class SaveFile {
 public:
  explicit SaveFile(std::filesystem::path destination, SaveOptions options = {});
  SaveFile(SaveFile&&) = delete;
  // Removes the temporary file unless commit() put it in place.
  ~SaveFile();
  SaveFile(const SaveFile&) = delete;
  SaveFile& operator=(const SaveFile&) = delete;

  // Creates the temporary file. Called before a conversion starts, so that a missing folder or an
  // unwritable destination is reported before any work. Empty on success, otherwise the reason.
  std::string open();
  // Appends bytes to the temporary file, for output written as it is made. Failures are kept and
  // reported by commit().
  void write(std::string_view bytes);
  // Overwrites bytes written before at offset (a length known only at the end). Only where
  // seekable(): a device or a pipe is written straight through.
  void writeAt(size_t offset, std::string_view bytes);
  bool seekable() const { return out_ && !direct_; }
  // Writes bytes into the temporary file and puts it in place of the destination. Empty on success,
  // otherwise the reason; the destination is then as it was.
  std::string commit(std::string_view bytes = {});
  // The same, under another file name in the folder of the file it would have replaced (for a
  // partial document put beside a complete one); never keeps a backup.
  std::string commitAs(const std::filesystem::path& filename, std::string_view bytes = {});
  // Where commitAs(filename) puts its file: beside the file the link, if any, points to.
  std::filesystem::path besideTarget(const std::filesystem::path& filename) const;
  // True when a commit would replace a file that holds bytes (not a device or pipe, not nothing).
  bool replacesFile() const;
  // Drops what was written; the destination stays as it was.
  void discard();

  const SaveResult& result() const { return result_; }
  // The file that is really written: the destination, or the target of the link it is.
  const std::filesystem::path& target() const { return target_; }

 private:
  std::string putInPlace();
  void startComparison();
  void compareWritten(uint64_t at, std::string_view bytes, bool again);
  bool knownUnchanged() const;
  bool sameAs(std::string_view old, std::string_view bytes) const;

  // The file to be replaced, compared with the new bytes as they are written, so that a conversion
  // that gives the same bytes again needs no second pass over both files. Blocks that differed are
  // kept (a few at most), because a block written again with writeAt() may make them agree.
  struct Comparison {
    std::unique_ptr<InputFile> old;  // mapped: compared in place, let go of as the writing passes
    uint64_t oldSize = 0;
    int64_t oldTime = 0;
    uint64_t written = 0;
    bool abandoned = false;
    std::vector<std::pair<uint64_t, uint64_t>> differing;  // offset and size of writes that differed
  };
  Comparison comparison_;

  std::filesystem::path destination_;
  std::filesystem::path target_;
  SaveOptions options_;
  SaveResult result_;
  std::FILE* out_ = nullptr;
  std::filesystem::path named_;  // the temporary file's name, when it has one
  int slot_ = -1;                // its entry among the files removed on an interrupt
  int error_ = 0;                // the first failed write's errno
  bool direct_ = false;          // a device or a pipe (/dev/null): written as it is, never replaced
};

// The backup of path: path + ".bak".
std::filesystem::path backupName(const std::filesystem::path& path);

// Installs the handler of SIGINT and SIGTERM (and of the console's Ctrl-C and close on Windows)
// that removes every temporary file of this process and exits with 130, and the one of SIGBUS (an
// input file cut short by another program while it is mapped) that does the same with a message and
// exit code 1. Call once, early.
void removeTemporariesOnInterrupt();

// A compile's output written into a destination's temporary file as it is made.
class SaveFileSink final : public ByteSink {
 public:
  explicit SaveFileSink(SaveFile& file) : file_(file) {}
  void write(std::string_view bytes) override {
    file_.write(bytes);
    at_ += bytes.size();
  }
  size_t hole(size_t n) override {
    const size_t at = at_;
    write(std::string(n, '\0'));
    return at;
  }
  void fill(size_t offset, std::string_view bytes) override { file_.writeAt(offset, bytes); }

 private:
  SaveFile& file_;
  size_t at_ = 0;
};

}  // namespace gmf
