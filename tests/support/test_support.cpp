#include "support/test_support.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

namespace gmf::test {

Bytes hex(std::string_view pairs) {
  Bytes out;
  int pending = -1;
  for (char c : pairs) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (pending < 0) {
      pending = v;
    } else {
      out.push_back(static_cast<char>(pending * 16 + v));
      pending = -1;
    }
  }
  if (pending >= 0) throw std::invalid_argument("odd number of hex digits");
  return out;
}

std::string toHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(' ');
    const auto b = static_cast<unsigned char>(bytes[i]);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

Bytes compileWith(compiler::Reader reader, std::string_view fragment, LineLog* log, const Kinds& kinds) {
  LineLog own;
  std::vector<std::string> skipped;
  DocumentReader doc(fragment);
  compiler::Context ctx{doc, log ? *log : own, kinds, skipped};
  // As the object list does for the readers that cut values out of a line they know no number of.
  try {
    return reader(ctx, "");
  } catch (const ValueError& e) {
    doc.fail(doc.nextLine() - 1, e.what());
  }
}

std::optional<Failure> compileFailure(compiler::Reader reader, std::string_view fragment, const Kinds& kinds) {
  try {
    compileWith(reader, fragment, nullptr, kinds);
  } catch (const CompileError& e) {
    return Failure{e.line, e.what()};
  }
  return std::nullopt;
}

std::string decompileWith(decompiler::Reader reader, std::string_view chunk, int level, LineLog* log,
                          const Kinds& kinds) {
  LineLog own;
  BinaryReader in(chunk);
  DocumentWriter out;
  decompiler::Context ctx{in, out, log ? *log : own, kinds};
  reader(ctx, level);
  EXPECT_EQ(in.remaining(), 0u) << "the reader left bytes unread";
  return out.text();
}

std::string afterKeyword(std::string_view block) { return std::string(block.substr(block.find('\n') + 1)); }

std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  std::string out(text);
  EXPECT_NE(at, std::string_view::npos) << from;
  if (at != std::string_view::npos) out.replace(at, from.size(), to);
  return out;
}

void expectBothWays(const Readers& readers, std::string_view text, std::string_view bytes,
                    std::string_view compileLog, std::string_view decompileLog) {
  LineLog log;
  EXPECT_EQ(toHex(compileWith(readers.compile, crlf(afterKeyword(text)), &log)), toHex(bytes));
  if (!compileLog.empty()) {
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.front(), compileLog);
  }
  log.lines.clear();
  EXPECT_EQ(decompileWith(readers.decompile, bytes, 0, &log), crlf(text));
  if (!decompileLog.empty()) {
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.front(), decompileLog);
  }
}

std::filesystem::path corpusDir() {
  const char* dir = std::getenv("GMFKIT_CORPUS");
  return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path{};
}

std::vector<std::filesystem::path> corpusPaths() {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  if (corpusDir().empty()) return files;
  std::set<fs::path> walked;
  std::vector<fs::path> folders{corpusDir()};
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    if (!walked.insert(fs::canonical(folder)).second) continue;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
      if (e.is_directory()) folders.push_back(e.path());
      else if (e.is_regular_file()) files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> documentLines(std::string_view doc) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < doc.size()) {
    size_t end = doc.find('\n', at);
    if (end == std::string_view::npos) end = doc.size();
    std::string l(doc.substr(at, end - at));
    if (!l.empty() && l.back() == '\r') l.pop_back();
    l.erase(0, l.find_first_not_of('\t'));
    out.push_back(std::move(l));
    at = end + 1;
  }
  return out;
}

}  // namespace gmf::test
