/*
 * Turns lines, blocks and values into document text and, when a recorder is attached, reports each
 * block with the reader's offsets. Pieces gather in a fixed buffer, which flush moves to the text
 * and from there to a sink or to kept blocks. The value-line methods report to the recorder first
 * and write afterwards, because ending a line moves the offset that the report needs. A writer
 * filled separately can be merged in, its line numbers shifted to follow this one's.
 */
#include "format/document_writer.hpp"

#include "format/bytes.hpp"
#include "format/chunk_spans.hpp"

namespace gmf {

// Reached when s does not fit in what is left of the buffer. With 4000 bytes used, a 200-byte
// piece flushes those and then starts the buffer afresh; a piece over 4096 bytes goes straight to
// the text.
DocumentWriter& DocumentWriter::putLong(std::string_view s) {
  flush();
  if (s.size() > kBuffer) {
    text_.append(s);
  } else {
    std::memcpy(buffer_, s.data(), s.size());
    used_ = s.size();
  }
  return *this;
}

void DocumentWriter::absorb(DocumentWriter& part, const std::function<int(int)>& spanOf) {
  part.flush();
  for (std::string& block : part.kept_) {
    if (sink_ && handedOn_ > 0) {
      // A block goes on as it is: copying it into this text first would double what it costs.
      flush();
      if (!text_.empty()) {
        sink_(text_);
        handedOn_ += text_.size();
        text_.clear();
      }
      sink_(block);
      handedOn_ += block.size();
    } else {
      flush();
      text_.append(block);
    }
    block.clear();
  }
  part.keptBytes_ = 0;
  std::string& t = part.text_;
  if (used_ + t.size() <= kBuffer) {
    std::memcpy(buffer_ + used_, t.data(), t.size());
    used_ += t.size();
  } else {
    flush();
    text_.append(t);
    flush();
  }
  t.clear();
  for (WriterNote& n : part.notes_) notesTo_->push_back({n.offset, spanOf(n.span), std::move(n.message)});
  part.notes_.clear();
  unreadable_ += part.unreadable_;
  // Must run before lines_ grows: with 10 lines here and the part's last value line its 3rd, the
  // result is 13, so a "{" coming right after it still matches.
  if (part.valueLine_ > 0) {
    valueTag_ = std::move(part.valueTag_);
    valueLevel_ = part.valueLevel_;
    valueBegin_ = part.valueBegin_;
    valueLine_ = lines_ + part.valueLine_;
  }
  lines_ += part.lines_;
  ownBlocks_ += part.ownBlocks_;
  // A part without lines holds only the offset its tracking began at, not the end of a line.
  if (part.lines_ > 0) lineEnd_ = part.lineEnd_;
}

bool DocumentWriter::startsWithBrace(const DocumentWriter& part) {
  const std::string& t = part.kept_.empty() ? part.text() : part.kept_.front();
  const size_t at = t.find_first_not_of('\t');
  return at != std::string::npos && t.compare(at, 3, "{\r\n") == 0;
}

void DocumentWriter::line(int tabs, std::string_view s) {
  // Equal line numbers mean the last line ended was the value line; at the same level, this "{"
  // makes it a keyword line. The block then begins at the offset from before that line.
  if (recorder_ && s == "{" && valueLine_ == lines_ && valueLevel_ == tabs && lines_ > 0) {
    recorder_->opened(valueTag_, tabs, valueBegin_);
  }
  begin(tabs).put(s).end();
}

void DocumentWriter::open(int level, std::string_view keyword) {
  if (recorder_) recorder_->opened(keyword, level, lineEnd_, !follower_);
  ++ownBlocks_;
  line(level, keyword);
  line(level, "{");
}

void DocumentWriter::close(int level) {
  line(level, "}");
  if (recorder_) recorder_->closed(level);
  --ownBlocks_;
}

void DocumentWriter::valueLine(std::string_view tag, std::string_view value, int tabs) {
  if (!recorder_) return;
  if (follower_ && ownBlocks_ <= 0) {
    // A line of the block the writer it follows opens next.
    recorder_->lineOfNextBlock(tag, value);
    return;
  }
  recorder_->valueLine(tag, value, lineEnd_);
  valueTag_.assign(tag);
  valueLevel_ = tabs;
  valueBegin_ = lineEnd_;
  valueLine_ = lines_ + 1;  // the line about to be written
}

void DocumentWriter::text(int tabs, std::string_view tag, std::string_view value) {
  checkOneLine(tag, value);
  valueLine(tag, value, tabs);
  begin(tabs).put(tag).tab().put(value).end();
}

void DocumentWriter::name(int tabs, std::string_view tag, std::string_view value) {
  checkOneLine(tag, value);
  valueLine(tag, value, tabs);
  begin(tabs).put(tag).tab().put(value.empty() ? std::string_view("(null)") : value).end();
}

void DocumentWriter::checkOneLine(std::string_view tag, std::string_view value) {
  std::string_view what;
  if (value == "(null)") {
    // Only the first offending character is named: a value with a TAB and then an LF gives one
    // note, for the TAB.
    what = "\"(null)\"";
  } else if (const size_t at = value.find_first_of("\t\r\n"); at != std::string_view::npos) {
    what = value[at] == '\t' ? "TAB" : value[at] == '\r' ? "CR" : "LF";
  } else {
    return;
  }
  std::string where(what);
  where.append(" in ").append(tag);
  if (!place_.empty()) where.append(" of ").append(place_);
  note(where);
}

void DocumentWriter::checkTrimmed(std::string_view tag, std::string_view value) {
  if (value.empty() || value.back() != ' ') return;
  std::string where("a trailing blank in ");
  where.append(tag);
  if (!place_.empty()) where.append(" of ").append(place_);
  note(where);
}

void DocumentWriter::note(std::string_view what) {
  ++unreadable_;
  std::string message = std::string(kUnreadableNote).append(what);
  if (log_) log_->add(message);
  notesTo_->push_back({in_ ? in_->position() : 0, recorder_ ? recorder_->current() : -1, std::move(message)});
}

void DocumentWriter::integer(int tabs, std::string_view tag, int64_t value) {
  // The number is formatted a second time only for a recorder that keeps lines; otherwise it gets
  // the tag with an empty value.
  if (recorder_ && recorder_->keepsLines()) {
    valueLine(tag, std::to_string(value), tabs);
  } else {
    valueLine(tag, {}, tabs);
  }
  begin(tabs).put(tag).tab().putInt(value).end();
}

void DocumentWriter::real(int tabs, std::string_view tag, float value) {
  begin(tabs).put(tag).tab().putReal(value).end();
}

void DocumentWriter::reserved(int tabs, std::string_view bytes) {
  if (bytes.find_first_not_of('\0') != std::string_view::npos) text(tabs, kReservedTag, bytesToByteList(bytes));
}

}  // namespace gmf
