// The decompile side's output: one growing buffer of CR LF lines. Levels are counts of leading TABs;
// a block at level L has its value lines at L + 1.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "format/binary_reader.hpp"
#include "format/real_text.hpp"
#include "format/progress_log.hpp"

namespace gmf {

class ChunkRecorder;

// A note of the writer: the reader's offset when it was made, the span it was made in, the text.
struct WriterNote {
  size_t offset = 0;
  int span = -1;
  std::string message;
};

inline constexpr std::string_view kReservedTag = "*RESERVED";

class DocumentWriter {
 public:
  DocumentWriter() = default;
  DocumentWriter(const DocumentWriter&) = delete;
  DocumentWriter(DocumentWriter&&) = delete;
  DocumentWriter& operator=(const DocumentWriter&) = delete;

  // The document written so far.
  std::string& text() {
    flush();
    return text_;
  }
  const std::string& text() const {
    flush();
    return text_;
  }

  // tabs TABs, s, CR LF.
  void line(int tabs, std::string_view s);
  // Keyword line and "{" line at level.
  void open(int level, std::string_view keyword);
  // "}" line at level.
  void close(int level);
  // tabs TABs, tag, TAB, value.
  void text(int tabs, std::string_view tag, std::string_view value);
  // As text(), but an empty value is written "(null)".
  void name(int tabs, std::string_view tag, std::string_view value);
  void integer(int tabs, std::string_view tag, int64_t value);
  void real(int tabs, std::string_view tag, float value);
  // Bytes the text form has no line of its own for: a "*RESERVED" line with their byte list, written
  // only when they are not all zero.
  void reserved(int tabs, std::string_view bytes);

  // Piecewise lines for multi-value layouts: begin(tabs).put(...).tab().putReal(...).end().
  // Lines are gathered in a small buffer and moved to the text in blocks: the item lists of a large
  // mesh are millions of short pieces.
  DocumentWriter& begin(int tabs) {
    for (; tabs > 0; --tabs) put('\t');
    return *this;
  }
  DocumentWriter& put(std::string_view s) {
    if (s.size() > kBuffer - used_) return putLong(s);
    copyShort(buffer_ + used_, s.data(), s.size());
    used_ += s.size();
    return *this;
  }
  DocumentWriter& put(char c) {
    if (used_ == kBuffer) flush();
    buffer_[used_++] = c;
    return *this;
  }
  DocumentWriter& tab() { return put('\t'); }
  DocumentWriter& putInt(int64_t v) {
    room(kMaxNumberText);
    used_ = static_cast<size_t>(writeInt(buffer_ + used_, v) - buffer_);
    return *this;
  }
  DocumentWriter& putReal(float v) {
    room(kMaxNumberText);
    used_ = static_cast<size_t>(writeReal(buffer_ + used_, v) - buffer_);
    return *this;
  }
  void end() {
    room(2);
    buffer_[used_++] = '\r';
    buffer_[used_++] = '\n';
    if (in_) lineEnd_ = in_->position();
    ++lines_;
  }

  // Whole lines for the long lists of a mesh, with one check of room per line instead of one per
  // piece: beginLine writes prefix (the line's TABs and tag) and returns where the line goes on,
  // with room for `longest` more characters (at most kLongestLine); endLine ends the line at `end`,
  // the end of what was written there.
  static constexpr size_t kLongestLine = 1024;
  char* beginLine(std::string_view prefix, size_t longest) {
    if (prefix.size() > kLongestLine) {
      put(prefix);
      prefix = {};
    }
    room(prefix.size() + longest + 2);
    char* const at = buffer_ + used_;
    copyShort(at, prefix.data(), prefix.size());
    return at + prefix.size();
  }
  // The prefix of such lines: tabs TABs, tag and the TAB after it.
  static std::string linePrefix(int tabs, std::string_view tag) {
    std::string prefix(tabs > 0 ? static_cast<size_t>(tabs) : 0, '\t');
    prefix.append(tag).push_back('\t');
    return prefix;
  }
  void endLine(char* end) {
    end[0] = '\r';
    end[1] = '\n';
    used_ = static_cast<size_t>(end + 2 - buffer_);
    if (in_) lineEnd_ = in_->position();
    ++lines_;
  }

  // A one-line text that the compile cannot read back as it was stored: a TAB (splits the value
  // line), a CR or LF (ends it), or the text "(null)" (reads back as the empty text). Each adds the
  // log line "the document will not read back: TAB in *NODE_NAME of object 3". text() and name()
  // check their value; a reader that writes a text piecewise calls this itself.
  void checkOneLine(std::string_view tag, std::string_view value);
  // For lines that the compile reads with their trailing blanks trimmed: a text ending in a blank.
  void checkTrimmed(std::string_view tag, std::string_view value);
  // Any other reason why the document will not compile back to the same file.
  void note(std::string_view what);
  // Where the lines being written belong, for those log lines: "the scene", "material 2.1", "object 3".
  void setPlace(std::string place) { place_ = std::move(place); }
  const std::string& place() const { return place_; }
  // The log that hears of such texts; without one they are only counted.
  void attach(ProgressLog* log) { log_ = log; }
  // Hands the text on in blocks as it is written instead of keeping all of it: text() then holds
  // only what was not handed on yet.
  void streamTo(std::function<void(std::string_view)> sink) { sink_ = std::move(sink); }
  ProgressLog* attached() const { return log_; }
  size_t unreadableTexts() const { return unreadable_; }
  // Every note made, with where the reader stood.
  const std::vector<WriterNote>& notes() const { return notes_; }
  // Reports the blocks and value lines written to recorder, with the offsets of `in`.
  void track(const BinaryReader* in, ChunkRecorder* recorder) {
    in_ = in;
    recorder_ = recorder;
    lineEnd_ = in ? in->position() : 0;
  }
  ChunkRecorder* recorder() const { return recorder_; }
  // For a writer that holds lines aside before they go into `main` (a reader whose fields come in
  // another order than its lines): its blocks and notes are reported as main's.
  void follow(DocumentWriter& main) {
    in_ = main.in_;
    recorder_ = main.recorder_;
    notesTo_ = &main.notes_;
    // Its blocks begin where the reading stands now, not where main's last line ended.
    lineEnd_ = in_ ? in_->position() : main.lineEnd_;
    follower_ = true;
  }
  // Bytes of document written so far, handed on or not.
  size_t written() const { return handedOn_ + keptBytes_ + text_.size() + used_; }
  // Keeps the text in blocks instead of one string: each full block is set aside and the text goes
  // on in the empty string `fresh` gives (with room, and pages that were used before and need no
  // clearing by the system). text() then holds what follows the blocks.
  void keepBlocks(std::function<std::string()> fresh) { freshBlock_ = std::move(fresh); }
  // The blocks set aside; absorb() empties them and leaves them here to be used again.
  std::vector<std::string>& keptBlocks() { return kept_; }
  static constexpr size_t kBlockSize = size_t{1} << 20;
  // Whether some of the text was handed on already.
  bool handedOn() const { return handedOn_ > 0; }
  bool streams() const { return static_cast<bool>(sink_); }
  // The reader's offset when the last line ended.
  size_t lineEnd() const { return lineEnd_; }

  // Takes on what `part` wrote, a writer that tracked a reader over the same data from where this
  // one's reading stood, as if this one had written it: its text, its notes (their spans named by
  // spanOf), its lines. A part's first line cannot have been the "{" of a block opened by the line
  // before it (see startsWithBrace).
  void absorb(DocumentWriter& part, const std::function<int(int)>& spanOf);
  // Whether part's text starts with a "{" line, which this writer would have made the block of its
  // last value line.
  static bool startsWithBrace(const DocumentWriter& part);

 private:
  static constexpr size_t kBuffer = 4096;
  static_assert(kBuffer >= 2 * kLongestLine + 2);
  void room(size_t n) {
    if (n > kBuffer - used_) flush();
  }
  static constexpr size_t kStreamBlock = kBlockSize;
  void flush() const {
    text_.append(buffer_, used_);
    used_ = 0;
    if (text_.size() >= kStreamBlock) {
      if (sink_) {
        sink_(text_);
        handedOn_ += text_.size();
        text_.clear();
      } else if (freshBlock_) {
        keptBytes_ += text_.size();
        kept_.push_back(std::move(text_));
        text_ = freshBlock_();
      }
    }
  }
  void valueLine(std::string_view tag, std::string_view value, int tabs);
  DocumentWriter& putLong(std::string_view s);

  mutable std::string text_;
  mutable size_t used_ = 0;
  mutable char buffer_[kBuffer];
  std::function<void(std::string_view)> sink_;
  mutable size_t handedOn_ = 0;
  std::function<std::string()> freshBlock_;
  mutable std::vector<std::string> kept_;
  mutable size_t keptBytes_ = 0;
  const BinaryReader* in_ = nullptr;
  ChunkRecorder* recorder_ = nullptr;
  size_t lineEnd_ = 0;  // the reader's offset when the last line ended
  size_t lines_ = 0;    // lines ended so far
  // The last value line, which a "{" line right after it makes the keyword line of a block (a
  // mapping channel's number is its keyword line's value).
  std::string valueTag_;
  int valueLevel_ = -1;
  size_t valueBegin_ = 0;
  size_t valueLine_ = 0;
  std::vector<WriterNote> notes_;
  std::vector<WriterNote>* notesTo_ = &notes_;
  bool follower_ = false;  // its lines go into another writer's block, opened after them
  int ownBlocks_ = 0;      // blocks this writer has open

  std::string place_;
  ProgressLog* log_ = nullptr;
  size_t unreadable_ = 0;
};

// Writes s at `at`, in a line that beginLine gave room for; returns the end.
inline char* putPiece(char* at, std::string_view s) {
  copyShort(at, s.data(), s.size());
  return at + s.size();
}

// The start of every such log line.
inline constexpr std::string_view kUnreadableNote = "the document will not read back: ";

}  // namespace gmf
