// Helpers for the tests: hex fixtures, CR LF documents, and running one reader over a fragment.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/dispatch.hpp"
#include "kinds.hpp"

namespace gmf::test {

// "01 00 00 00 0a" -> bytes; blanks and line breaks between pairs are ignored.
Bytes hex(std::string_view pairs);
// Bytes -> "01 00 00 00 0A" (uppercase, single spaces), for readable failure messages.
std::string toHex(std::string_view bytes);
// Turns every "\n" of a fixture written with LF into CR LF.
std::string crlf(std::string_view text);

// The block after its first line: what a reader called after its keyword line is handed.
std::string afterKeyword(std::string_view block);
// text with the first occurrence of from replaced by to (from must occur).
std::string replaced(std::string_view text, std::string_view from, std::string_view to);
// A document's lines without their indentation and CR, for comparing what an edit changed.
std::vector<std::string> documentLines(std::string_view doc);

struct Compiled {
  Bytes bytes;
  LineLog log;
};
// Runs a compile reader over a document fragment (CR LF or LF); throws CompileError as the reader does.
Bytes compileWith(compiler::Reader reader, std::string_view fragment, LineLog* log = nullptr,
                  const Kinds& kinds = standardKinds());

struct Failure {
  size_t line = 0;
  std::string message;
};
// The CompileError a reader throws on a fragment, or nullopt when it reads it.
std::optional<Failure> compileFailure(compiler::Reader reader, std::string_view fragment,
                                      const Kinds& kinds = standardKinds());

// Runs a decompile reader over bytes at level; the reader must consume them all (checked).
std::string decompileWith(decompiler::Reader reader, std::string_view chunk, int level = 0, LineLog* log = nullptr,
                          const Kinds& kinds = standardKinds());

// Both readers of a kind, as the object list or the constraint list calls them.
struct Readers {
  compiler::Reader compile;
  decompiler::Reader decompile;
};
// A block (its keyword line first, LF line ends) and its chunk in both directions: the block after its
// keyword line compiles to exactly bytes, and bytes decompile at level 0 to exactly the block. Each
// log line given is the first line that direction's log must hold.
void expectBothWays(const Readers& readers, std::string_view text, std::string_view bytes,
                    std::string_view compileLog = {}, std::string_view decompileLog = {});

// The document of a file of the payload rule (its *LENGTHS line included) that the decompile hands
// on before it knows the rule: a scene and a material first, whose stored lengths are the same under
// both rules, then one grid mesh whose lines fill more than one of the decompile's blocks.
std::string lateRuleDocument();

// A fresh folder of its own below the system's temp folder ("gmfkit-<tag>-<random>"), removed with
// everything in it when this goes.
struct TempFolder {
  std::filesystem::path dir;
  explicit TempFolder(std::string_view tag);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};

// A file's bytes (empty when it cannot be read).
std::string readFile(const std::filesystem::path& p);
// Writes bytes as the whole of a file, its folders made first.
void writeFile(const std::filesystem::path& p, std::string_view bytes);

// The folder named by GMFKIT_CORPUS, or empty when unset.
std::filesystem::path corpusDir();
// Every file below corpusDir(), sorted (empty when unset). Links to folders are walked as the
// command line walks them, each folder once: a folder of links to others holds their files.
std::vector<std::filesystem::path> corpusPaths();

}  // namespace gmf::test
