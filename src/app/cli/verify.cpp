// verify: every binary decompiled and compiled back in memory, every document compiled and held
// against its binary twin; and diff, the byte listing of two files with the chunk of each difference.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "app/cli/batch.hpp"
#include "app/cli/commands.hpp"
#include "convert/chunk_path.hpp"
#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"
#include "files/input_file.hpp"
#include "format/outline.hpp"
#include "format/real_chars.hpp"
#include "files/paths.hpp"
#include "convert/safe_convert.hpp"
#include "files/scratch_file.hpp"
#include "files/workers.hpp"
#include "kinds.hpp"

namespace gmf::cli {

namespace {

// Where two byte strings first part, or nullopt when they are equal.
std::optional<size_t> firstDifference(std::string_view a, std::string_view b) {
  const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (ia == a.end() && ib == b.end()) return std::nullopt;
  return static_cast<size_t>(ia - a.begin());
}

std::string leftOutNote(const CompileResult& c) {
  const std::string left = leftOutSummary(c.leftOut);
  return left.empty() ? left : "; " + left;
}

// "at byte 4711 in *SCENE", with the sizes when they differ. `original` is the file on disk.
std::string describe(size_t at, std::string_view compiled, std::string_view original, const ChunkMap& where) {
  std::string s = "at byte " + std::to_string(at) + " in " + where.pathAt(at);
  if (compiled.size() != original.size()) {
    s += " (compiled " + std::to_string(compiled.size()) + " bytes, the file has " + std::to_string(original.size()) + ")";
  }
  return s;
}

// The kinds of result the summary counts.
enum Result { Exact, WithinPrecision, Differs, Failed };

struct Verified {
  Result kind;
  FileReport report;
};

// The lines of a document, split at CR LF or LF.
std::vector<std::string_view> linesOf(std::string_view doc) {
  std::vector<std::string_view> lines;
  while (!doc.empty()) {
    size_t end = doc.find('\n');
    std::string_view line = doc.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    doc.remove_prefix(end + 1);
  }
  return lines;
}

// Two values of one field, the compiled document's and the binary's: the same text; reals that part
// by no more than six decimals show; or a flag of which the game's export wrote only the first byte
// (its *USE FAR ATTENUATION = lines), the other bytes being a field the document does not carry.
bool sameWithinDecimals(std::string_view a, std::string_view b) {
  if (a == b) return true;
  int64_t flag = 0, stored = 0;
  const auto fa = std::from_chars(a.data(), a.data() + a.size(), flag);
  const auto fb = std::from_chars(b.data(), b.data() + b.size(), stored);
  if (fa.ec == std::errc{} && fb.ec == std::errc{} && fa.ptr == a.data() + a.size() && fb.ptr == b.data() + b.size()) {
    return (flag == 0 || flag == 1) && (stored & 0xFF) == flag;
  }
  float x = 0, y = 0;
  const auto ra = realFromChars(a.data(), a.data() + a.size(), x);
  const auto rb = realFromChars(b.data(), b.data() + b.size(), y);
  if (ra.ec != std::errc{} || rb.ec != std::errc{} || ra.ptr != a.data() + a.size() || rb.ptr != b.data() + b.size()) {
    return false;
  }
  if (std::isnan(x) || std::isnan(y)) return false;
  const double d = std::fabs(static_cast<double>(x) - static_cast<double>(y));
  const double scale = std::max(std::fabs(static_cast<double>(x)), std::fabs(static_cast<double>(y)));
  return d <= 5.0e-7 + 4.0 * std::numeric_limits<float>::epsilon() * scale;
}

struct Precision {
  bool same = false;
  std::string firstBeyond;  // for a difference beyond it: the binary's line and where it stands
};

// The compile of a document and its binary twin, both read back: the same lines but for reals within
// the document's decimals, flags, and *RESERVED lines of bytes the document does not carry.
Precision sameWithinPrecision(std::string_view compiled, std::string_view binary) {
  Precision p;
  if (compiled.size() != binary.size()) return p;
  NullLog quiet;
  const DecompileResult a = decompileBinary(compiled, quiet, standardKinds());
  const DecompileResult b = decompileBinary(binary, quiet, standardKinds());
  if (a.status != DecompileStatus::Successful || b.status != DecompileStatus::Successful) return p;
  const std::vector<std::string_view> la = linesOf(a.document), lb = linesOf(b.document);
  auto beyond = [&](std::string_view line) {
    const Outline o = outlineOf(b.document);
    const auto offset = static_cast<size_t>(line.data() - b.document.data());
    const auto it = std::find_if(o.lines.begin(), o.lines.end(), [&](const OutlineLine& l) { return l.begin == offset; });
    const size_t tagEnd = line.find_first_not_of('\t');
    std::string s(line.substr(tagEnd == std::string_view::npos ? 0 : tagEnd, 60));
    std::replace(s.begin(), s.end(), '\t', ' ');
    if (it != o.lines.end() && it->block >= 0) s += " in " + o.pathOf(it->block);
    return s;
  };
  size_t i = 0, k = 0;
  for (; i < la.size() && k < lb.size(); ++i, ++k) {
    const std::string_view x = la[i], y = lb[k];
    if (x == y) continue;
    const size_t indent = y.find_first_not_of('\t');
    if (indent != std::string_view::npos && y.substr(indent).starts_with(kReservedTag)) {
      --i;  // a field of the binary that the document has no line for
      continue;
    }
    // Values part at TABs, and the game's own documents put a blank after some tags.
    size_t px = 0, py = 0;
    while (true) {
      const size_t ex = x.find_first_of(" \t", px), ey = y.find_first_of(" \t", py);
      if (!sameWithinDecimals(x.substr(px, ex - px), y.substr(py, ey - py)) ||
          (ex == std::string_view::npos) != (ey == std::string_view::npos)) {
        p.firstBeyond = beyond(y);
        return p;
      }
      if (ex == std::string_view::npos) break;
      px = ex + 1;
      py = ey + 1;
    }
  }
  p.same = i == la.size() && k == lb.size();
  return p;
}

// The compile of a file read on the run's threads, letting go of the text's pages behind it.
CompileResult compileOnWorkers(std::string_view text, ProgressLog& log, Workers& workers,
                               const std::function<void(size_t)>& passed,
                               const std::function<void(size_t, size_t)>& letGo) {
  CompileRun run;
  run.workers = &workers;
  run.passed = passed;
  run.letGo = letGo;
  return compileDocument(text, log, standardKinds(), std::nullopt, run);
}

// release, when given, lets go of the binary's pages behind the reading.
Verified verifyBinary(const fs::path& path, std::string_view data, Workers& workers,
                      const std::function<void(size_t)>& release = {}) {
  FileReport r;
  const std::string name = displayPath(path);
  NullLog quiet;
  // The document goes to a scratch file, not memory: a large model's text is many times its binary.
  ScratchFile document;
  DecompileOptions options;
  options.workers = &workers;
  options.release = release;
  const DecompileResult d = decompileInto(document, data, quiet, standardKinds(), options);
  if (d.status != DecompileStatus::Successful) {
    r.failure(name + ": at byte " + std::to_string(d.stopOffset) + " (in " + d.stopPath + "): " + d.stopReason +
              "; cannot be verified");
    return {Failed, std::move(r)};
  }
  if (std::string why; !document.finish(why)) {
    r.failure(name + ": " + why);
    return {Failed, std::move(r)};
  }
  LineLog log;
  const CompileResult c = compileOnWorkers(
      document.view(), log, workers, [&document](size_t at) { document.releaseBefore(at); },
      [&document](size_t from, size_t to) { document.releaseRange(from, to); });
  if (!c.ok) {
    r.failure(name + ": its document does not compile back: line " + std::to_string(c.errorLine) + ": " + c.error);
    return {Failed, std::move(r)};
  }
  if (const auto at = firstDifference(c.output, data)) {
    std::string why;
    if (!d.warnings.empty()) {
      why = "; the decompile warned " + std::to_string(d.warnings.size()) + " time" + (d.warnings.size() > 1 ? "s" : "") +
            ", first: " + d.warnings.front().message;
    }
    r.mismatch(name + ": differs " + describe(*at, c.output, data, d.chunks) + why + leftOutNote(c));
    return {Differs, std::move(r)};
  }
  r.log(name + ": byte-exact");
  return {Exact, std::move(r)};
}

Verified verifyDocument(const fs::path& path, InputFile& text, Workers& workers) {
  FileReport r;
  const std::string name = displayPath(path);
  const fs::path twin = compiledName(path);
  std::error_code ec;
  if (!fs::is_regular_file(twin, ec)) {
    r.failure(name + ": no " + displayPath(twin.filename()) + " beside it to compare with");
    return {Failed, std::move(r)};
  }
  if (const std::string why = whyUnreadable(twin); !why.empty()) {
    r.failure(why);
    return {Failed, std::move(r)};
  }
  const Bytes binary = readWholeFile(twin);
  LineLog log;
  const CompileResult c = compileOnWorkers(
      text.view(), log, workers, [&text](size_t at) { text.releaseBefore(at); },
      [&text](size_t from, size_t to) { text.releaseRange(from, to); });
  if (!c.ok) {
    r.failure(name + ":" + std::to_string(c.errorLine) + ": " + c.error);
    return {Failed, std::move(r)};
  }
  const auto at = firstDifference(c.output, binary);
  if (!at) {
    r.log(name + ": byte-exact");
    return {Exact, std::move(r)};
  }
  const Precision precision = sameWithinPrecision(c.output, binary);
  if (precision.same) {
    r.note(name + ": same as " + displayPath(twin.filename()) + " within the document's precision");
    return {WithinPrecision, std::move(r)};
  }
  const ChunkMap where = chunkMapOf(binary, standardKinds());
  std::string beyond;
  if (!precision.firstBeyond.empty()) beyond = "; beyond the document's precision first at the binary's " + precision.firstBeyond;
  r.mismatch(name + ": differs from " + displayPath(twin.filename()) + " " + describe(*at, c.output, binary, where) +
             beyond + leftOutNote(c));
  return {Differs, std::move(r)};
}

Verified verifyOne(const fs::path& path, Workers& workers) {
  if (path == "-") {
    const Bytes data = readStandardInput();
    if (data.compare(0, 3, "GMI") == 0) return verifyBinary("<stdin>", data, workers);
    FileReport r;
    r.failure("<stdin>: not a binary GMF file (a document is verified against the NAME.gmf beside it)");
    return {Failed, std::move(r)};
  }
  if (const std::string why = whyUnreadable(path); !why.empty()) {
    FileReport r;
    r.failure(why);
    return {Failed, std::move(r)};
  }
  std::string unreadable;
  InputFile data = InputFile::open(path, unreadable);
  if (!unreadable.empty()) {
    FileReport r;
    r.failure(displayPath(path) + ": " + unreadable);
    return {Failed, std::move(r)};
  }
  if (data.view().starts_with("GMI")) {
    return verifyBinary(path, data.view(), workers, [&data](size_t at) { data.releaseBefore(at); });
  }
  if (isDocumentName(path)) return verifyDocument(path, data, workers);
  FileReport r;
  r.failure(displayPath(path) + ": neither a binary GMF file nor a document named *_txt.gmf");
  return {Failed, std::move(r)};
}

std::string joined(const std::vector<fs::path>& paths) {
  std::string s;
  for (const fs::path& p : paths) {
    if (!s.empty()) s += ' ';
    s += displayPath(p);
  }
  return s;
}

}  // namespace

int verify(const std::vector<fs::path>& inputs, const Common& c, bool binariesOnly) {
  Inputs in = collectInputs(inputs, c.recursive, Select::Verify);
  if (!in.usageError.empty()) {
    std::cerr << in.usageError << '\n';
    return kUsage;
  }
  if (binariesOnly) {
    std::erase_if(in.files, [](const Source& s) { return isDocumentName(s.path) && !startsWithMagic(s.path, "GMI"); });
  }
  const size_t total = in.files.size() + in.failures.size();
  if (total == 0) {
    std::cerr << "nothing to verify in " << joined(inputs) << '\n';
    return kFailed;
  }
  Reporter reporter(c.verbosity, total);
  std::vector<Result> kinds(total, Failed);  // each file's slot is written by its one worker
  Workers workers(c.jobs);
  const Tally t = runOrdered(
      total, workers,
      [&](size_t i) {
        if (i >= in.files.size()) {
          FileReport r;
          r.failure(in.failures[i - in.files.size()]);
          return r;
        }
        Verified v = verifyOne(in.files[i].path, workers);
        kinds[i] = v.kind;
        return std::move(v.report);
      },
      [&](size_t i) { return i < in.files.size() ? displayPath(in.files[i].path) : std::string(); }, reporter);
  size_t counts[4] = {};
  for (const Result k : kinds) ++counts[k];
  std::string line = std::to_string(counts[Exact]) + " of " + std::to_string(total) + " byte-exact";
  if (counts[WithinPrecision]) line += ", " + std::to_string(counts[WithinPrecision]) + " same within the document's precision";
  if (counts[Differs]) line += ", " + std::to_string(counts[Differs]) + " differ";
  if (counts[Failed]) line += ", " + std::to_string(counts[Failed]) + " cannot be verified";
  reporter.summary(line);
  return t.failed ? kFailed : kOk;
}

namespace {

// One side of a diff read in blocks, so that two large files are never held at once; standard
// input, which cannot be read twice, is held whole.
class StreamedSide {
 public:
  explicit StreamedSide(const fs::path& path) {
    if (path == "-") {
      whole_ = readStandardInput();
      held_ = true;
    } else {
      file_.open(path, std::ios::binary);
    }
  }

  // The next block, empty at the end.
  std::string_view next() {
    offset_ += block_.size();
    if (held_) {
      const std::string_view rest = std::string_view(whole_).substr(std::min(offset_, whole_.size()));
      block_.assign(rest.substr(0, kBlock));
      return block_;
    }
    block_.resize(kBlock);
    file_.read(block_.data(), static_cast<std::streamsize>(kBlock));
    block_.resize(static_cast<size_t>(file_.gcount()));
    return block_;
  }
  size_t offset() const { return offset_; }  // of the block last handed out
  size_t size() const { return offset_ + block_.size(); }
  // Up to n bytes at `from`, once the blocks are read.
  std::string at(size_t from, size_t n) {
    if (held_) return from < whole_.size() ? whole_.substr(from, n) : std::string();
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(from));
    std::string bytes(n, '\0');
    file_.read(bytes.data(), static_cast<std::streamsize>(n));
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(0, file_.gcount())));
    return bytes;
  }

 private:
  static constexpr size_t kBlock = size_t{1} << 20;
  bool held_ = false;
  std::string whole_;
  std::ifstream file_;
  std::string block_;
  size_t offset_ = 0;
};

}  // namespace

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
  // The side held whole is the one that gives chunk paths: the first when both are binary GMF files,
  // and never standard input unless the other is not one. The other is read in blocks.
  const bool firstHeld = a != "-" && (startsWithMagic(a, "GMI") || b == "-" || !startsWithMagic(b, "GMI"));
  const fs::path& heldPath = firstHeld ? a : b;
  const fs::path& streamedPath = firstHeld ? b : a;
  const Bytes held = heldPath == "-" ? readStandardInput() : readWholeFile(heldPath);
  StreamedSide other(streamedPath);

  // The differences of the common part, the first `last` of them placed; `last` is bounded by the
  // total only once the total is known.
  const int64_t wanted = std::max<int64_t>(0, start - 1 + amount);
  std::vector<int64_t> positions;  // 1-based
  int64_t inCommon = 0;
  for (std::string_view block = other.next(); !block.empty(); block = other.next()) {
    const size_t base = other.offset();
    if (base >= held.size()) continue;
    const std::string_view mine = std::string_view(held).substr(base, block.size());
    for (size_t i = 0; i < mine.size();) {
      const auto [x, y] = std::mismatch(mine.begin() + static_cast<std::ptrdiff_t>(i), mine.end(),
                                        block.begin() + static_cast<std::ptrdiff_t>(i));
      i = static_cast<size_t>(x - mine.begin());
      if (i >= mine.size()) break;
      ++inCommon;
      if (inCommon <= wanted) {
        positions.push_back(static_cast<int64_t>(base + i) + 1);
      }
      ++i;
    }
  }
  const size_t otherSize = other.size();
  const int64_t total = inCommon + static_cast<int64_t>(std::max(held.size(), otherSize) - std::min(held.size(), otherSize));
  // Past the shorter file every position differs; they are said once, with the lengths, instead of
  // each being listed.
  const size_t common = std::min(held.size(), otherSize);
  const int64_t last = std::min(wanted, inCommon);

  const bool heldIsBinary = held.compare(0, 3, "GMI") == 0;
  std::optional<ChunkMap> where;
  if (heldIsBinary && last >= std::max<int64_t>(start, 1)) where = chunkMapOf(held, standardKinds());
  // The 20-byte windows start 10 bytes before the difference, kept inside the part both files have.
  auto heldWindow = [&](size_t from) {
    return from >= common ? std::string() : bytesToByteList(std::string_view(held).substr(from, std::min<size_t>(20, common - from)));
  };
  auto otherWindow = [&](size_t from) {
    return from >= common ? std::string() : bytesToByteList(other.at(from, std::min<size_t>(20, common - from)));
  };
  std::cout << total << " Differences\n";
  for (int64_t i = std::max<int64_t>(start, 1); i <= last; ++i) {
    const int64_t p = i <= static_cast<int64_t>(positions.size()) ? positions[static_cast<size_t>(i - 1)] : inCommon;
    std::cout << i << " : " << p;
    if (where && p >= 1) std::cout << " in " << where->pathAt(static_cast<size_t>(p - 1));
    // The first file's window, then the second's.
    const auto from = static_cast<size_t>(std::max<int64_t>(0, p - 1 - 10));
    const std::string mine = heldWindow(from), theirs = otherWindow(from);
    std::cout << '\n' << (firstHeld ? mine : theirs) << '\n' << (firstHeld ? theirs : mine) << "\n\n";
  }
  if (held.size() != otherSize) {
    const size_t firstSize = firstHeld ? held.size() : otherSize, secondSize = firstHeld ? otherSize : held.size();
    std::cout << displayPath(a) << " has " << firstSize << " bytes, " << displayPath(b) << " " << secondSize
              << "; from position " << common + 1 << " on only the longer one has bytes\n";
  }
  return total == 0 ? kOk : kFailed;
}

}  // namespace gmf::cli
