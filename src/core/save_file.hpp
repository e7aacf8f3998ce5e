// Writing a destination the way a careful editor saves: into a temporary file beside it, renamed over
// the destination only once every byte is written, so that nothing ever leaves it half-written or empty.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace gmf {

class SaveFile {
 public:
  explicit SaveFile(std::filesystem::path destination) : destination_(std::move(destination)) {}
  // Removes the temporary file unless commit() renamed it into place.
  ~SaveFile();
  SaveFile(const SaveFile&) = delete;
  SaveFile& operator=(const SaveFile&) = delete;

  // Creates the temporary file. Called before a conversion starts, so that a missing folder or an
  // unwritable destination is reported before any work. Empty on success, otherwise the reason.
  std::string open();
  // Appends bytes to the temporary file, for output written as it is made. Failures are kept and
  // reported by commit().
  void write(std::string_view bytes);
  // Writes bytes into the temporary file and renames it over the destination. Empty on success,
  // otherwise the reason; the destination is then as it was.
  std::string commit(std::string_view bytes);

  const std::filesystem::path& temporary() const { return temp_; }

 private:
  void discard();

  std::filesystem::path destination_;
  std::filesystem::path temp_;
  std::ofstream out_;
};

}  // namespace gmf
