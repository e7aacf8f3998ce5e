/*
 * Chooses a batch job from the markers in a file name, and builds the destination by cutting the
 * name at the marker.
 */
#include "files/naming.hpp"

namespace gmf {

namespace {

using Name = std::filesystem::path::string_type;

// Works on the platform's own characters, so that no file name is narrowed on the way.
Name native(const char* ascii) { return std::filesystem::path(ascii).native(); }

}  // namespace

std::filesystem::path compiledName(const std::filesystem::path& document) {
  const Name name = document.filename().native();
  // Without "_txt", find gives npos and substr keeps the whole name, so box.gmf would become
  // box.gmf.gmf; batchJobFor calls this only once the marker is found.
  return document.parent_path() / (name.substr(0, name.find(native("_txt"))) + native(".gmf"));
}

std::optional<std::filesystem::path> documentName(const std::filesystem::path& binary) {
  const Name name = binary.filename().native();
  const size_t ext = name.find(native(".gmf"));
  if (ext == Name::npos) return std::nullopt;
  return binary.parent_path() / (name.substr(0, ext) + native("_txt.gmf"));
}

std::optional<BatchJob> batchJobFor(const std::filesystem::path& argument) {
  if (argument.filename().native().find(native("_txt")) != Name::npos) {
    return BatchJob{Direction::Compile, argument, compiledName(argument)};
  }
  if (auto doc = documentName(argument)) return BatchJob{Direction::Decompile, argument, *doc};
  return std::nullopt;
}

}  // namespace gmf
