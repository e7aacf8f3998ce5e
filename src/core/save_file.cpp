#include "core/save_file.hpp"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <random>
#include <system_error>
#include <thread>

#include "core/paths.hpp"

namespace gmf {

namespace fs = std::filesystem;

namespace {

// The reason of the last failed stream operation; the streams keep no error of their own.
std::string lastReason() {
  const int e = errno;
  return e ? std::generic_category().message(e) : std::string("write failed");
}

}  // namespace

SaveFile::~SaveFile() { discard(); }

void SaveFile::discard() {
  if (out_.is_open()) out_.close();
  if (temp_.empty()) return;
  std::error_code ignored;
  fs::remove(temp_, ignored);
  temp_.clear();
}

std::string SaveFile::open() {
  discard();
  std::error_code ec;
  const fs::path folder = destination_.parent_path().empty() ? fs::path(".") : destination_.parent_path();
  if (!fs::exists(folder, ec)) return "the folder " + displayPath(folder) + " does not exist";
  if (!fs::is_directory(folder, ec)) return displayPath(folder) + " is not a folder";
  if (fs::is_directory(destination_, ec)) return "the destination is a folder";
  // Replacing by rename would get past a read-only file; whoever made it so wants it kept.
  if (const auto st = fs::status(destination_, ec); !ec && fs::exists(st) &&
                                                    (st.permissions() & fs::perms::owner_write) == fs::perms::none) {
    return "the destination is read-only";
  }

  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  for (int attempt = 0; attempt < 16 && temp_.empty(); ++attempt) {
    fs::path candidate = destination_;
    candidate += ".tmp" + std::to_string(rd() % 100000) + "-" + std::to_string(counter++);
    if (fs::exists(candidate, ec)) continue;
    errno = 0;
    out_.open(candidate, std::ios::binary | std::ios::trunc);
    if (!out_) return "cannot write in " + displayPath(folder) + ": " + lastReason();
    temp_ = std::move(candidate);
  }
  if (temp_.empty()) return "cannot create a temporary file in " + displayPath(folder);
  return {};
}

void SaveFile::write(std::string_view bytes) {
  if (out_.is_open()) out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string SaveFile::commit(std::string_view bytes) {
  if (temp_.empty() || !out_.is_open()) {
    if (std::string why = open(); !why.empty()) return why;
  }
  errno = 0;
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out_.flush();
  out_.close();
  if (!out_) {
    const std::string why = "cannot write " + displayPath(temp_) + ": " + lastReason();
    discard();
    return why;
  }
  std::error_code ec;
  fs::rename(temp_, destination_, ec);
#ifdef _WIN32
  // Another program (a virus scanner, an indexer, a process that is just letting go of the file) may
  // hold the destination for a moment, and Windows then refuses to replace it.
  for (int attempt = 0; ec && attempt < 40; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ec.clear();
    fs::rename(temp_, destination_, ec);
  }
#endif
  if (ec) {
    discard();
    return "cannot replace " + displayPath(destination_) + ": " + ec.message();
  }
  temp_.clear();
  return {};
}

}  // namespace gmf
