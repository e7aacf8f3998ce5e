#include "core/naming.hpp"

#include <string>

namespace gmf {

std::filesystem::path compiledName(const std::filesystem::path& document) {
  const std::string name = document.filename().string();
  const size_t marker = name.find("_txt");
  // Everything from the first "_txt" on is dropped; without one the whole name is kept.
  return document.parent_path() / (name.substr(0, marker) + ".gmf");
}

std::optional<std::filesystem::path> documentName(const std::filesystem::path& binary) {
  const std::string name = binary.filename().string();
  const size_t ext = name.find(".gmf");
  if (ext == std::string::npos) return std::nullopt;
  return binary.parent_path() / (name.substr(0, ext) + "_txt.gmf");
}

std::optional<BatchJob> batchJobFor(const std::filesystem::path& argument) {
  // Tested first because a_txt.gmf also contains ".gmf".
  if (argument.filename().string().find("_txt") != std::string::npos) {
    return BatchJob{Direction::Compile, argument, compiledName(argument)};
  }
  if (auto doc = documentName(argument)) return BatchJob{Direction::Decompile, argument, *doc};
  return std::nullopt;
}

}  // namespace gmf
