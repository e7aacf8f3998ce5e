// The decompile side's output: one growing buffer of CR LF lines. Levels are counts of leading TABs;
// a block at level L has its value lines at L + 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gmf {

inline constexpr std::string_view kReservedTag = "*RESERVED";

class DocumentWriter {
 public:
  std::string& text() { return text_; }
  const std::string& text() const { return text_; }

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
  DocumentWriter& begin(int tabs);
  DocumentWriter& put(std::string_view s) { text_.append(s); return *this; }
  DocumentWriter& put(char c) { text_.push_back(c); return *this; }
  DocumentWriter& tab() { text_.push_back('\t'); return *this; }
  DocumentWriter& putInt(int64_t v);
  DocumentWriter& putReal(float v);
  void end() { text_.append("\r\n"); }

 private:
  std::string text_;
};

}  // namespace gmf
