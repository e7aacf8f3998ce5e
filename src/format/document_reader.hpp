// The compile side's view of an ASCII document: the whole text in memory, handed out one field (one
// line) at a time, with value lines split at TABs and the document's value conversions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "format/bytes.hpp"
#include "format/real_text.hpp"

namespace gmf {

// Malformed input. The compile driver turns it into "path:line: message". The message quotes the
// document's text, which may hold any byte: it is kept printable, since what() ends at a zero byte.
struct CompileError : std::runtime_error {
  CompileError(size_t lineNumber, const std::string& message)
      : std::runtime_error(printable(message)), line(lineNumber) {}
  size_t line;
};

struct Field {
  std::string_view text;
  size_t line = 0;  // 1-based
};

// A line as it stands, for the few readers that take lines whole.
struct RawLine {
  std::string_view text;    // without its line end
  std::string_view ending;  // "\r\n", "\n", "\r", "\r\r\n", or empty at the end of the document
  size_t line = 0;
};

// The line at pos: where its text ends (at its LF or CR, or the document's end) and where the next
// line starts. A line ends at LF, CR LF, CR CR LF or a lone CR.
struct LineEnd {
  size_t text;
  size_t next;
};
LineEnd lineEndAt(std::string_view doc, size_t pos);

// Besides handing out lines, the reader follows the document's braces as they pass, whichever reader
// takes them, so that a brace too many, one missing, or a line outside every block is reported where it
// stands rather than wherever the readers' expectations first give way.
class DocumentReader {
 public:
  explicit DocumentReader(std::string_view document) : doc_(document) {}

  // True when no line is left to read.
  bool atEnd() const { return pos_ >= doc_.size(); }
  // The next field: the next line without its leading blanks and TABs; a line that starts with a
  // double quote gives the text between the quotes. Throws at the end of the document.
  Field readField();
  // The next field without consuming it. Throws at the end of the document.
  Field peekField() const;
  // The "{" after a block's keyword line, which was the last field read; anything else is an error
  // naming the keyword line.
  Field open();
  // The "}" that ends the innermost block being read (named block, opened at line openedAt).
  Field close(std::string_view block, size_t openedAt);
  // The next line unchanged. Throws at the end of the document.
  RawLine readRawLine();
  // The line number of the next line to be read.
  size_t nextLine() const { return line_; }
  // The offset of the next line to be read, and the whole document.
  size_t position() const { return pos_; }
  std::string_view document() const { return doc_; }
  // The unread text, for the list readers that scan their item lines in place; consumeLine(n) then
  // takes its first n bytes (the line end included) as one line, which must not be a brace line.
  std::string_view unread() const { return doc_.substr(pos_); }
  void consumeLine(size_t n) {
    pos_ += n;
    ++line_;
    lastIndent_ = kUnknownIndent;
    if (pos_ >= releaseAt_) releaseBehind(pos_ - n);
  }
  // Told, every `step` bytes read, the offset before which no line is read again (the start of
  // the line just read): a mapped document's pages there can be let go.
  void onPassed(std::function<void(size_t)> passed, size_t step = size_t{8} << 20);

  // A reader of the same document that goes on from pos (a line start, line number `line`) as this
  // one would if it had just read the line before pos: the blocks it is in, the braces it follows
  // and the checks it makes are this one's. Null when pos does not follow a whole line.
  std::optional<DocumentReader> forkAt(size_t pos, size_t line) const;
  // Everything that decides how the reading goes on from here. A fork whose start equals where
  // this reader stands reads exactly as this reader would.
  struct Mark {
    size_t pos = 0, line = 0;
    const char* last = nullptr;
    size_t lastSize = 0, lastLine = 0, lastIndent = 0;
    size_t braces = 0;
    bool checkIndent = true, closedTopBlock = false;
    bool operator==(const Mark&) const = default;
  };
  Mark mark() const;
  // True when the reading since the fork never closed a brace it had not opened itself.
  bool keptItsBlocks() const { return lowest_ >= forkedAt_; }
  // Goes on from where `fork` (one of this reader's forks, its blocks closed again) stopped.
  void adopt(const DocumentReader& fork);

  // Names the blocks being read, for "document ends inside *MATERIAL_LIST" and error context.
  class Scope {
   public:
    Scope(DocumentReader& r, std::string_view block) : r_(r) { r_.blocks_.push_back({block, {}}); }
    ~Scope() { r_.blocks_.pop_back(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    DocumentReader& r_;
  };
  Scope enter(std::string_view block) { return Scope(*this, block); }
  // Gives the innermost block being read its name, once its name line has been read, so that the
  // messages about the rest of it say which one it is.
  void nameBlock(std::string_view name) {
    if (!blocks_.empty()) blocks_.back().name = name;
  }
  // " (in *OBJECT_LIST > *GEOMOBJECT \"axe\")", or empty outside any block.
  std::string context() const;
  [[noreturn]] void fail(size_t line, const std::string& message) const;

 private:
  // A "{" seen and not yet closed: its keyword, the keyword's line and the brace's indentation.
  struct OpenBrace {
    std::string_view keyword;
    size_t line;
    size_t indent;
  };
  [[gnu::always_inline]] inline RawLine rawLineAt(size_t pos, size_t line, size_t& next) const;
  [[noreturn]] void failAtEnd() const;
  void follow(const Field& f, size_t indent, size_t lineStart);
  void closeBrace(const Field& f, size_t indent, size_t lineStart);
  Field keywordWithoutBrace(size_t lineStart, size_t line, size_t indent) const;
  int64_t unclosedAtEnd() const;
  void missingBrace();
  void leftOpen(const Field& f);
  [[noreturn]] void failOutside(const Field& f) const;

  std::string_view doc_;
  size_t pos_ = 0;
  size_t line_ = 1;
  struct Block {
    std::string_view keyword;
    std::string_view name;  // as written, once its name line has been read
  };
  std::vector<Block> blocks_;
  void releaseBehind(size_t lineStart);
  std::function<void(size_t)> passed_;
  size_t releaseAt_ = SIZE_MAX;
  size_t releaseStep_ = size_t{8} << 20;
  std::vector<OpenBrace> braces_;
  size_t forkedAt_ = 0;  // the braces open where a fork started, and the fewest open since
  size_t lowest_ = 0;
  Field last_;                  // the field read before the current one: a "{" names it as its keyword
  static constexpr size_t kUnknownIndent = static_cast<size_t>(-1);
  size_t lastIndent_ = kUnknownIndent;  // last_'s indentation, unknown after lines taken in place
  bool closedTopBlock_ = false;  // lines outside every block are the header's, until a block has closed
  bool checkIndent_ = true;      // until the document shows that its indentation does not follow its braces
};

// A field split at every TAB: part 0 the tag, part 1 the first value. Conversions throw CompileError
// naming the line and the tag.
class ValueLine {
 public:
  ValueLine(const DocumentReader& doc, Field f, size_t skip = 0);

  size_t size() const { return count_; }
  bool has(size_t i) const { return i < count_; }
  std::string_view tag() const { return part(0); }
  // Part i; throws "expected a TAB and a value after TAG" when the line has no such part.
  std::string_view at(size_t i) const;
  std::string_view part(size_t i) const {
    return i < kInline ? std::string_view(inline_[i].text, inline_[i].size) : extra_[i - kInline];
  }
  size_t line() const { return field_.line; }
  std::string_view text() const { return field_.text; }

  // Each conversion takes part i whole: "8.5" is not an integer, "0.3o4" not a real, "4B000" not a colour.
  int32_t integer(size_t i = 1) const;
  // A count that drives a loop (signed 16-bit).
  int32_t count(size_t i = 1) const;
  // An integer that must fit one byte (0 to 255).
  uint8_t byte(size_t i = 1) const;
  float real(size_t i = 1) const;
  Bytes colour(size_t i = 1) const;
  // Exactly width byte values 0 to 255 separated by blanks, as a "*RESERVED" line holds them.
  Bytes byteRun(size_t width, size_t i = 1) const;
  // The text of part i; "(null)" is the empty text.
  std::string_view name(size_t i = 1) const;

  [[noreturn]] void fail(const std::string& message) const { doc_.fail(field_.line, message); }

 private:
  const DocumentReader& doc_;
  Field field_;
  size_t count_ = 0;
  // Left uninitialised: only the first count_ are set, and a line is split millions of times.
  struct Piece {
    const char* text;
    size_t size;
  };
  static constexpr size_t kInline = 12;
  Piece inline_[kInline];
  std::vector<std::string_view> extra_;
};

// Conversions of a piece of text taken from a line, for readers that cut lines by position. Each takes
// its value whole (blanks around it aside); tag names the value in the message when it is not.
int32_t toInteger(const DocumentReader& doc, size_t line, std::string_view text, std::string_view tag = {});
int32_t toCount(const DocumentReader& doc, size_t line, std::string_view text, std::string_view tag = {});
float toReal(const DocumentReader& doc, size_t line, std::string_view text, std::string_view tag = {});
// Without a line: throws ValueError, which the object reader reports at the line being read.
float toReal(std::string_view text);
Bytes toColour(const DocumentReader& doc, size_t line, std::string_view text, std::string_view tag = {});
// "(null)" is the empty text.
inline std::string_view toName(std::string_view text) { return text == "(null)" ? std::string_view{} : text; }

}  // namespace gmf
