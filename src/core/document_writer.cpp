/*
 * Writes text lines made of leading TABs, a tag, a TAB and a value. Text values are checked before
 * they are written, but a finding never stops or alters the line. Findings go to a counter and,
 * when a log is attached, to that log, with the current place added if one is set.
 */
#include "core/document_writer.hpp"

#include "core/bytes.hpp"

namespace gmf {

// Flushes first so that earlier output stays ahead of s. A string longer than the buffer goes
// straight to text_; a shorter one becomes the buffer's whole content, which is why used_ is set
// and not added to.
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

void DocumentWriter::line(int tabs, std::string_view s) { begin(tabs).put(s).end(); }

void DocumentWriter::open(int level, std::string_view keyword) {
  line(level, keyword);
  line(level, "{");
}

void DocumentWriter::close(int level) { line(level, "}"); }

void DocumentWriter::text(int tabs, std::string_view tag, std::string_view value) {
  checkOneLine(tag, value);
  begin(tabs).put(tag).tab().put(value).end();
}

void DocumentWriter::name(int tabs, std::string_view tag, std::string_view value) {
  checkOneLine(tag, value);
  begin(tabs).put(tag).tab().put(value.empty() ? std::string_view("(null)") : value).end();
}

void DocumentWriter::checkOneLine(std::string_view tag, std::string_view value) {
  std::string_view what;
  // A literal "(null)" is noted because name() writes the same text for an empty value.
  if (value == "(null)") {
    what = "\"(null)\"";
  } else if (const size_t at = value.find_first_of("\t\r\n"); at != std::string_view::npos) {
    // Only the first offending character is named: "a\tb\n" under tag T in object 2 gives "TAB in
    // T of object 2".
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
  // Counted even when no log is attached.
  ++unreadable_;
  if (log_) log_->add(std::string(kUnreadableNote).append(what));
}

void DocumentWriter::integer(int tabs, std::string_view tag, int64_t value) {
  begin(tabs).put(tag).tab().putInt(value).end();
}

void DocumentWriter::real(int tabs, std::string_view tag, float value) {
  begin(tabs).put(tag).tab().putReal(value).end();
}

void DocumentWriter::reserved(int tabs, std::string_view bytes) {
  if (bytes.find_first_not_of('\0') != std::string_view::npos) text(tabs, kReservedTag, bytesToByteList(bytes));
}

}  // namespace gmf
