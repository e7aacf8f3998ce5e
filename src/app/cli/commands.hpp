// The subcommands of gmfkit: convert (compile, decompile, or by name), verify, info and diff. Each
// returns the process's exit code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/cli/report.hpp"
#include "format/bytes.hpp"
#include "files/naming.hpp"
#include "format/outcome.hpp"
#include "format/progress_log.hpp"

namespace gmf::cli {

namespace fs = std::filesystem;

inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

struct Common {
  Verbosity verbosity = Verbosity::Normal;
  unsigned jobs = 1;
  bool recursive = false;
};

struct ConvertRequest {
  std::optional<Direction> direction;  // none: each file by its name
  std::vector<fs::path> inputs;
  std::optional<fs::path> output;      // a file for one file named directly, else a folder
  std::optional<fs::path> reference;   // compile only
  std::optional<LengthRule> lengths;   // compile only: overrides the documents' *LENGTHS lines
  bool force = false;                  // a folder run replaces destinations that exist
  bool backup = true;                  // a replaced file is kept as NAME.bak
};

int convert(const ConvertRequest& request, const Common& common);
// All of standard input, byte for byte (binary mode on Windows).
Bytes readStandardInput();
// Whether standard output is a terminal, where the bytes of a binary must not go.
bool stdoutIsTerminal();
// binariesOnly: documents are not held against their binaries.
int verify(const std::vector<fs::path>& inputs, const Common& common, bool binariesOnly = false);
int info(const fs::path& path, bool json);
int diff(const fs::path& a, const fs::path& b, int64_t start, int64_t amount);

}  // namespace gmf::cli
