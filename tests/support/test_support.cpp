#include "support/test_support.hpp"

#include <cstdlib>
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
  compiler::Context frF{doc, log ? *log : own, kinds, skipped};
  // As the object list does for the readers that cut values out of a line they know no number of.
  try {
    return reader(frF, "");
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
  decompiler::Context frF{in, out, log ? *log : own, kinds};
  reader(frF, level);
  EXPECT_EQ(in.remaining(), 0u) << "the reader left bytes unread";
  return out.text();
}

std::filesystem::path corpusDir() {
  const char* dir = std::getenv("GMFKIT_CORPUS");
  return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path{};
}

}  // namespace gmf::test
