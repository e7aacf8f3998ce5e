#include "files/save_file.hpp"

#include "files/input_file.hpp"
#include "files/workers.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <system_error>
#include <thread>

#include "files/paths.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace gmf {

namespace fs = std::filesystem;

namespace {

// ---- the files an interrupt removes ------------------------------------------------------------
// Fixed slots, so that the handler reads them without a lock or an allocation. A path that does not
// fit (or a run with more files open than slots) is only left out of the cleanup, never refused.
using Char = fs::path::value_type;
constexpr int kSlots = 512;
constexpr size_t kPathRoom = 1024;

struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 holds a path
  Char path[kPathRoom];
};
Slot slots[kSlots];

int claimSlot(const fs::path& p) {
  const auto& name = p.native();
  if (name.size() >= kPathRoom) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!slots[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(slots[i].path, name.c_str(), (name.size() + 1) * sizeof(Char));
    slots[i].state.store(2);
    return i;
  }
  return -1;
}

void releaseSlot(int& i) {
  if (i >= 0) slots[i].state.store(0);
  i = -1;
}

void removeAllTemporaries() {
  for (Slot& s : slots) {
    if (s.state.load() != 2) continue;
#ifdef _WIN32
    DeleteFileW(s.path);
#else
    ::unlink(s.path);
#endif
  }
}

#ifdef _WIN32
BOOL WINAPI onConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  removeAllTemporaries();
  ExitProcess(130);
}
#else
void onSignal(int) {
  removeAllTemporaries();
  ::_exit(130);
}

// A mapped input that another program cuts short while it is read raises SIGBUS where the bytes
// are gone: say so and write nothing, rather than end with a crash.
void onBusError(int) {
  static constexpr char kMessage[] =
      "gmfkit: a file being read was cut short by another program while it was read; nothing was written\n";
  [[maybe_unused]] const auto written = ::write(2, kMessage, sizeof kMessage - 1);
  removeAllTemporaries();
  ::_exit(1);
}
#endif

// ---- helpers -----------------------------------------------------------------------------------

std::string reason(int e) { return e ? std::generic_category().message(e) : std::string("write failed"); }

fs::path folderOf(const fs::path& p) { return p.parent_path().empty() ? fs::path(".") : p.parent_path(); }

// A name beside p that nothing else uses.
fs::path temporaryName(const fs::path& p) {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  std::error_code ec;
  for (;;) {
    fs::path candidate = p;
    candidate += ".tmp" + std::to_string(rd() % 100000) + "-" + std::to_string(counter++);
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

// The file a destination really is: links of the last name followed to their end (relative links
// from the link's folder), so that replacing the file keeps every link to it.
fs::path followLinks(fs::path p) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(p, ec)) return p;
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) return p;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return p;
}

// Opens a new file under a fresh name for reading and writing.
std::FILE* createNamed(const fs::path& p, int& error) {
#ifdef _WIN32
  // Shared for deletion, so that the interrupt handler can remove it while it is open.
  const HANDLE h = CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  std::FILE* f = fd < 0 ? nullptr : _fdopen(fd, "w+b");
  if (!f) {
    error = errno;
    if (fd >= 0)
      _close(fd);
    else
      CloseHandle(h);
    DeleteFileW(p.c_str());
  }
  return f;
#else
  const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "w+b");
  if (!f) {
    error = errno;
    ::close(fd);
    ::unlink(p.c_str());
  }
  return f;
#endif
}

#ifdef __linux__
// A file without a name in folder, or nullptr where the file system (or a missing /proc, through
// which it gets its name at the commit) does not allow it.
std::FILE* createUnnamed(const fs::path& folder) {
  if (::access("/proc/self/fd", X_OK) != 0) return nullptr;
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "w+b");
  if (!f) ::close(fd);
  return f;
}
#endif

// 64-bit positions on every platform: a large model's document passes 2 GB.
#ifdef _WIN32
int seek(std::FILE* f, int64_t at, int whence) { return _fseeki64(f, at, whence); }
int64_t tell(std::FILE* f) { return _ftelli64(f); }
#else
int seek(std::FILE* f, int64_t at, int whence) { return ::fseeko(f, static_cast<off_t>(at), whence); }
int64_t tell(std::FILE* f) { return static_cast<int64_t>(::ftello(f)); }
#endif

// Whether the file f (read from its start) holds exactly the bytes of the file at p.
bool sameBytes(std::FILE* f, const fs::path& p) {
  std::error_code ec;
  if (seek(f, 0, SEEK_END) != 0) return false;
  const int64_t size = tell(f);
  if (size < 0 || fs::file_size(p, ec) != static_cast<uintmax_t>(size) || ec) return false;
  std::ifstream old(p, std::ios::binary);
  if (!old || seek(f, 0, SEEK_SET) != 0) return false;
  constexpr size_t kBlock = size_t{1} << 20;
  const auto mine = std::make_unique<char[]>(kBlock);
  const auto theirs = std::make_unique<char[]>(kBlock);
  for (int64_t left = size; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(kBlock)));
    if (std::fread(mine.get(), 1, n, f) != n) return false;
    if (!old.read(theirs.get(), static_cast<std::streamsize>(n))) return false;
    if (std::memcmp(mine.get(), theirs.get(), n) != 0) return false;
    left -= static_cast<int64_t>(n);
  }
  return true;
}

// Gives the file being written the permission bits, owner and group of the one it replaces.
void takeOverMode([[maybe_unused]] std::FILE* f, [[maybe_unused]] const fs::path& old) {
#ifndef _WIN32
  struct stat st {};
  if (::stat(old.c_str(), &st) != 0) return;
  const int fd = ::fileno(f);
  // Owner first: changing it may clear the set-id bits, which the mode then puts back.
  if (::fchown(fd, st.st_uid, st.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Not the user's to give away: the file stays theirs, which is all a user may ask.
  }
  if (::fchmod(fd, st.st_mode & 07777) != 0) {
    // A file system without permission bits keeps its own.
  }
#endif
}

std::error_code renameOver(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
#ifdef _WIN32
  // Another program (a virus scanner, an indexer, a process that is just letting go of the file) may
  // hold the destination for a moment, and Windows then refuses to replace it.
  for (int attempt = 0; ec && attempt < 40; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ec.clear();
    fs::rename(from, to, ec);
  }
#endif
  return ec;
}

// Keeps the file at p as its backup: a second name for the same bytes where the file system has
// hard links, a copy elsewhere; put in place whole, like every other write.
std::string keepBackup(const fs::path& p, fs::path& backup) {
  backup = backupName(p);
  const fs::path temp = temporaryName(backup);
  int slot = claimSlot(temp);
  std::error_code ec;
  fs::create_hard_link(p, temp, ec);
  if (ec) {
    ec.clear();
    fs::copy_file(p, temp, ec);
  }
  if (!ec) ec = renameOver(temp, backup);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
  }
  releaseSlot(slot);
  if (ec) return "cannot keep the old file as " + displayPath(backup.filename()) + ": " + ec.message();
  return {};
}

}  // namespace

fs::path backupName(const fs::path& path) {
  fs::path b = path;
  b += ".bak";
  return b;
}

void removeTemporariesOnInterrupt() {
#ifdef _WIN32
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
  action.sa_handler = onBusError;
  ::sigaction(SIGBUS, &action, nullptr);
#endif
}

SaveFile::SaveFile(fs::path destination, SaveOptions options)
    : destination_(std::move(destination)), target_(followLinks(destination_)), options_(options) {}

SaveFile::~SaveFile() { discard(); }

void SaveFile::startComparison() {
  comparison_ = {};
#ifdef _WIN32
  // Windows reads an input whole rather than mapping it, and keeps a mapped file from being
  // replaced: the old file is compared at the commit there.
  return;
#endif
  std::error_code ec;
  if (direct_ || !fs::is_regular_file(target_, ec)) return;
  const auto size = fs::file_size(target_, ec);
  const auto time = fs::last_write_time(target_, ec);
  if (ec) return;
  std::string why;
  auto old = std::make_unique<InputFile>(InputFile::open(target_, why));
  if (!why.empty() || old->view().size() != size) return;
  comparison_.old = std::move(old);
  comparison_.oldSize = size;
  comparison_.oldTime = time.time_since_epoch().count();
}

void SaveFile::compareWritten(uint64_t at, std::string_view bytes, bool again) {
  Comparison& c = comparison_;
  if (!c.old || c.abandoned) return;
  constexpr size_t kMostDiffering = 8;
  const std::string_view old = c.old->view();
  const bool same = at + bytes.size() <= old.size() && sameAs(old.substr(at, bytes.size()), bytes);
  if (!again) c.old->releaseBefore(at + bytes.size());
  if (again) {
    // A block written again agrees now: the writes it covers no longer count as differing.
    if (same) {
      std::erase_if(c.differing, [&](const auto& d) { return d.first >= at && d.first + d.second <= at + bytes.size(); });
    } else {
      c.differing.emplace_back(at, bytes.size());
    }
  } else if (!same) {
    c.differing.emplace_back(at, bytes.size());
  }
  if (c.differing.size() > kMostDiffering) c.abandoned = true;
}

bool SaveFile::sameAs(std::string_view old, std::string_view bytes) const {
  // A large block is compared on the workers: the comparison would otherwise be the one pass over a
  // large file that all the others wait for.
  constexpr size_t kPiece = size_t{128} << 10;
  Workers* workers = options_.workers;
  if (!workers || workers->threads() == 1 || bytes.size() < 2 * kPiece || old.size() != bytes.size()) {
    return old == bytes;
  }
  const size_t pieces = std::min<size_t>(workers->threads(), bytes.size() / kPiece);
  const size_t step = (bytes.size() + pieces - 1) / pieces;
  std::vector<char> same(pieces, 1);
  Workers::Parts parts(*workers);
  for (size_t i = 0; i < pieces; ++i) {
    parts.add([&, i] { same[i] = old.substr(i * step, step) == bytes.substr(i * step, step); });
  }
  for (size_t i = 0; i < pieces; ++i) parts.wait(i);
  return std::all_of(same.begin(), same.end(), [](char s) { return s != 0; });
}

bool SaveFile::knownUnchanged() const {
  const Comparison& c = comparison_;
  return c.old && !c.abandoned && c.differing.empty() && c.written == c.oldSize;
}

void SaveFile::discard() {
  comparison_ = {};
  if (out_) std::fclose(out_);
  out_ = nullptr;
  if (!named_.empty()) {
    std::error_code ignored;
    fs::remove(named_, ignored);
    named_.clear();
  }
  releaseSlot(slot_);
  error_ = 0;
  direct_ = false;
}

std::string SaveFile::open() {
  discard();
  result_ = {};
  std::error_code ec;
  if (const auto st = fs::status(destination_, ec);
      !ec && fs::exists(st) && !fs::is_regular_file(st) && !fs::is_directory(st)) {
    // Renaming over a device would put a regular file in its place; the kernel's links
    // (/dev/stdout) lead where no name does.
    errno = 0;
#ifdef _WIN32
    out_ = _wfopen(destination_.c_str(), L"wb");
#else
    out_ = std::fopen(destination_.c_str(), "wb");
#endif
    if (!out_) return "cannot write " + displayPath(destination_) + ": " + reason(errno ? errno : EIO);
    direct_ = true;
    return {};
  }
  const fs::path folder = folderOf(target_);
  if (!fs::exists(folder, ec)) return "the folder " + displayPath(folder) + " does not exist";
  if (!fs::is_directory(folder, ec)) return displayPath(folder) + " is not a folder";
  if (fs::is_directory(target_, ec)) return "the destination is a folder";
  // Replacing by rename would get past a read-only file; whoever made it so wants it kept.
  if (const auto st = fs::status(target_, ec);
      !ec && fs::exists(st) && (st.permissions() & fs::perms::owner_write) == fs::perms::none) {
    return "the destination is read-only";
  }
#ifdef __linux__
  out_ = createUnnamed(folder);
  if (out_) {
    startComparison();
    return {};
  }
#endif
  named_ = temporaryName(target_);
  slot_ = claimSlot(named_);  // before the file exists, so that no moment is left uncovered
  int error = 0;
  out_ = createNamed(named_, error);
  if (!out_) {
    named_.clear();
    releaseSlot(slot_);
    return "cannot write in " + displayPath(folder) + ": " + reason(error);
  }
  startComparison();
  return {};
}

void SaveFile::write(std::string_view bytes) {
  if (!out_ || error_ || bytes.empty()) return;
  compareWritten(comparison_.written, bytes, false);
  comparison_.written += bytes.size();
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) error_ = errno ? errno : EIO;
}

void SaveFile::writeAt(size_t offset, std::string_view bytes) {
  if (!seekable() || error_) return;
  compareWritten(offset, bytes, true);
  errno = 0;
  const int64_t end = tell(out_);
  if (end < 0 || seek(out_, static_cast<int64_t>(offset), SEEK_SET) != 0 ||
      std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size() || seek(out_, end, SEEK_SET) != 0) {
    error_ = errno ? errno : EIO;
  }
}

std::string SaveFile::commit(std::string_view bytes) {
  if (!out_) {
    if (std::string why = open(); !why.empty()) return why;
  }
  write(bytes);
  errno = 0;
  if (!error_ && std::fflush(out_) != 0) error_ = errno ? errno : EIO;
  if (error_) {
    const std::string why = "cannot write " + displayPath(destination_) + ": " + reason(error_);
    discard();
    return why;
  }
  if (direct_) {
    const bool closed = std::fclose(out_) == 0;
    out_ = nullptr;
    direct_ = false;
    return closed ? std::string() : "cannot write " + displayPath(destination_) + ": " + reason(errno);
  }
  std::error_code ec;
  if (fs::is_regular_file(target_, ec)) {
    // Compared as it was written, unless the old file changed meanwhile; otherwise compared now.
    const Comparison& c = comparison_;
    const auto time = fs::last_write_time(target_, ec);
    const bool oldAsOpened = c.old && !ec && time.time_since_epoch().count() == c.oldTime &&
                             fs::file_size(target_, ec) == c.oldSize && !ec;
    const bool unchanged = oldAsOpened && !c.abandoned ? knownUnchanged() : sameBytes(out_, target_);
    comparison_ = {};  // the old file is let go before it is replaced
    if (unchanged) {
      discard();
      result_.unchanged = true;
      return {};
    }
    if (options_.confirmReplace && !options_.confirmReplace()) {
      discard();
      result_.declined = true;
      return {};
    }
    takeOverMode(out_, target_);
    if (options_.backup) {
      if (std::string why = keepBackup(target_, result_.backup); !why.empty()) {
        result_.backup.clear();
        discard();
        return why;
      }
    }
    result_.replaced = true;
  }
  if (std::string why = putInPlace(); !why.empty()) {
    result_ = {};
    discard();
    return why;
  }
  return {};
}

fs::path SaveFile::besideTarget(const fs::path& filename) const { return target_.parent_path() / filename; }

bool SaveFile::replacesFile() const {
  std::error_code ec;
  return !direct_ && fs::is_regular_file(target_, ec);
}

std::string SaveFile::commitAs(const fs::path& filename, std::string_view bytes) {
  destination_ = target_ = besideTarget(filename);
  options_.backup = false;
  // What was compared as it was written is the file this one would have replaced, not this one.
  comparison_ = {};
  return commit(bytes);
}

std::string SaveFile::putInPlace() {
#ifdef __linux__
  if (named_.empty()) {
    // An unnamed file gets its name through /proc; a rename then replaces the destination at once,
    // which a link cannot.
    named_ = temporaryName(target_);
    slot_ = claimSlot(named_);
    const std::string self = "/proc/self/fd/" + std::to_string(::fileno(out_));
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      const int e = errno;
      named_.clear();
      return "cannot write in " + displayPath(folderOf(target_)) + ": " + reason(e);
    }
  }
#endif
  const bool closed = std::fclose(out_) == 0;
  out_ = nullptr;
  if (!closed) return "cannot write " + displayPath(destination_) + ": " + reason(errno);
  if (const std::error_code ec = renameOver(named_, target_)) {
    return "cannot replace " + displayPath(destination_) + ": " + ec.message();
  }
  named_.clear();
  releaseSlot(slot_);
  return {};
}

}  // namespace gmf
