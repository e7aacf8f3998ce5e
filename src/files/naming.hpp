// The naming rule shared by the batch modes: the ASCII form of NAME.gmf is NAME_txt.gmf.
#pragma once

#include <filesystem>
#include <optional>

namespace gmf {

enum class Direction { Compile, Decompile };

struct BatchJob {
  Direction direction;
  std::filesystem::path source;
  std::filesystem::path destination;
};

// A file name holding "_txt" (case-sensitive, the first occurrence) is compiled to the name before it
// plus ".gmf"; any other is decompiled to the name before its first ".gmf" plus "_txt.gmf". Only the
// file name is looked at; the destination stays in the source's folder. nullopt for a binary-looking
// name without ".gmf".
std::optional<BatchJob> batchJobFor(const std::filesystem::path& argument);
std::filesystem::path compiledName(const std::filesystem::path& document);      // box_txt.gmf -> box.gmf
std::optional<std::filesystem::path> documentName(const std::filesystem::path& binary);  // box.gmf -> box_txt.gmf

}  // namespace gmf
