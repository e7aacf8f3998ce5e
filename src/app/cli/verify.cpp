// verify: every binary decompiled and compiled back in memory, every document compiled and held
// against its binary twin; and diff, the byte listing of two files with the chunk of each difference.
#include <algorithm>
#include <iostream>
#include <iterator>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "app/cli/batch.hpp"
#include "app/cli/commands.hpp"
#include "core/chunk_path.hpp"
#include "core/compiler.hpp"
#include "core/decompiler.hpp"
#include "core/paths.hpp"
#include "core/safe_convert.hpp"
#include "kinds.hpp"

namespace gmf::cli {

namespace {

// Where two byte strings first part, or nullopt when they are equal.
std::optional<size_t> firstDifference(std::string_view a, std::string_view b) {
  const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (ia == a.end() && ib == b.end()) return std::nullopt;
  return static_cast<size_t>(ia - a.begin());
}

std::string leftOutNote(const LineLog& log) {
  const std::string left = leftOutObjects(log);
  return left.empty() ? left : "; " + left;
}

// "at byte 4711 in *SCENE", with the sizes when they differ. `original` is the file on disk.
std::string describe(size_t at, std::string_view compiled, std::string_view original, const ChunkLocator& where) {
  std::string s = "at byte " + std::to_string(at) + " in " + where.pathAt(at);
  if (compiled.size() != original.size()) {
    s += " (compiled " + std::to_string(compiled.size()) + " bytes, the file has " + std::to_string(original.size()) + ")";
  }
  return s;
}

FileReport verifyBinary(const fs::path& path, const Bytes& data) {
  FileReport r;
  const std::string name = displayPath(path);
  NullLog quiet;
  DecompileResult d = decompileBinary(data, quiet, standardKinds());
  if (d.status != DecompileStatus::Successful) {
    const ChunkLocator where(data, standardKinds(), d.document);
    r.failure(name + ": at byte " + std::to_string(d.stopOffset) + " (in " + where.pathAt(d.stopOffset) +
              "): " + d.stopReason + "; cannot be verified");
    return r;
  }
  LineLog log;
  const CompileResult c = compileDocument(d.document, log, standardKinds());
  if (!c.ok) {
    r.failure(name + ": its document does not compile back: line " + std::to_string(c.errorLine) + ": " + c.error);
    return r;
  }
  if (const auto at = firstDifference(c.output, data)) {
    const ChunkLocator where(data, standardKinds(), std::move(d.document));
    r.mismatch(name + ": differs " + describe(*at, c.output, data, where) + leftOutNote(log));
  } else {
    r.log(name + ": byte-exact");
  }
  return r;
}

FileReport verifyDocument(const fs::path& path, const Bytes& text) {
  FileReport r;
  const std::string name = displayPath(path);
  const fs::path twin = compiledName(path);
  std::error_code ec;
  if (!fs::is_regular_file(twin, ec)) {
    r.failure(name + ": no " + displayPath(twin.filename()) + " beside it to compare with");
    return r;
  }
  const Bytes binary = readWholeFile(twin);
  LineLog log;
  const CompileResult c = compileDocument(text, log, standardKinds());
  if (!c.ok) {
    r.failure(name + ":" + std::to_string(c.errorLine) + ": " + c.error);
    return r;
  }
  if (const auto at = firstDifference(c.output, binary)) {
    const ChunkLocator where(binary, standardKinds());
    r.mismatch(name + ": differs from " + displayPath(twin.filename()) + " " + describe(*at, c.output, binary, where) +
               leftOutNote(log));
  } else {
    r.log(name + ": byte-exact");
  }
  return r;
}

FileReport verifyOne(const fs::path& path) {
  if (path == "-") {
    const Bytes data = readStandardInput();
    if (data.compare(0, 3, "GMI") == 0) return verifyBinary("<stdin>", data);
    FileReport r;
    r.failure("<stdin>: not a binary GMF file (a document is verified against the NAME.gmf beside it)");
    return r;
  }
  if (const std::string why = whyUnreadable(path); !why.empty()) {
    FileReport r;
    r.failure(why);
    return r;
  }
  const Bytes data = readWholeFile(path);
  if (data.compare(0, 3, "GMI") == 0) return verifyBinary(path, data);
  if (isDocumentName(path)) return verifyDocument(path, data);
  FileReport r;
  r.failure(displayPath(path) + ": neither a binary GMF file nor a document named *_txt.gmf");
  return r;
}

}  // namespace

int verify(const std::vector<fs::path>& inputs, const Common& c) {
  const Inputs in = collectInputs(inputs, c.recursive, Select::Verify);
  if (!in.usageError.empty()) {
    std::cerr << in.usageError << '\n';
    return kUsage;
  }
  const size_t total = in.files.size() + in.failures.size();
  Reporter reporter(c.verbosity, total);
  const Tally t = runOrdered(
      total, c.jobs,
      [&](size_t i) {
        if (i < in.files.size()) return verifyOne(in.files[i].path);
        FileReport r;
        r.failure(in.failures[i - in.files.size()]);
        return r;
      },
      [&](size_t i) { return i < in.files.size() ? displayPath(in.files[i].path) : std::string(); }, reporter);
  reporter.summary(std::to_string(t.ok) + " of " + std::to_string(total) + " byte-exact");
  return t.failed ? kFailed : kOk;
}

int diff(const fs::path& a, const fs::path& b, int64_t start, int64_t amount) {
  if (a == "-" && b == "-") {
    std::cerr << "-: only one side can be standard input\n";
    return kUsage;
  }
  for (const fs::path& p : {a, b}) {
    if (p == "-") continue;
    if (const std::string why = whyUnreadable(p); !why.empty()) {
      std::cerr << why << '\n';
      return kFailed;
    }
  }
  auto load = [](const fs::path& p) { return p == "-" ? readStandardInput() : readWholeFile(p); };
  const Bytes first = load(a);
  const Bytes second = load(b);
  // Past the shorter file every position differs; they are said once, with the lengths, instead of
  // each being listed.
  const size_t common = std::min(first.size(), second.size());
  std::vector<std::string> lines =
      listDifferences(std::string_view(second).substr(0, common), std::string_view(first).substr(0, common), start, amount);
  lines.front() = listDifferences(second, first, 1, 0).front();
  if (first.size() != second.size()) {
    lines.push_back(displayPath(a) + " has " + std::to_string(first.size()) + " bytes, " + displayPath(b) + " " +
                    std::to_string(second.size()) + "; from position " + std::to_string(common + 1) +
                    " on only the longer one has bytes");
  }
  // The chunk path is read from whichever side is a binary GMF file, the first when both are.
  const Bytes* binary = first.compare(0, 3, "GMI") == 0 ? &first : second.compare(0, 3, "GMI") == 0 ? &second : nullptr;
  std::optional<ChunkLocator> where;
  if (binary) where.emplace(*binary, standardKinds());
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string& line = lines[i];
    // After the total, each difference is four lines: "i : p", the two windows, an empty line.
    if (where && i % 4 == 1) {
      const size_t colon = line.find(" : ");
      const int64_t position = std::stoll(line.substr(colon + 3));
      if (position >= 1) line += " in " + where->pathAt(static_cast<size_t>(position - 1));
    }
    std::cout << line << '\n';
  }
  return first == second ? kOk : kFailed;
}

}  // namespace gmf::cli
