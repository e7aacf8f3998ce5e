#include "core/document_writer.hpp"

#include "core/bytes.hpp"
#include "core/real_text.hpp"

namespace gmf {

DocumentWriter& DocumentWriter::begin(int tabs) {
  if (tabs > 0) text_.append(static_cast<size_t>(tabs), '\t');
  return *this;
}

void DocumentWriter::line(int tabs, std::string_view s) { begin(tabs).put(s).end(); }

void DocumentWriter::open(int level, std::string_view keyword) {
  line(level, keyword);
  line(level, "{");
}

void DocumentWriter::close(int level) { line(level, "}"); }

void DocumentWriter::text(int tabs, std::string_view tag, std::string_view value) {
  begin(tabs).put(tag).tab().put(value).end();
}

void DocumentWriter::name(int tabs, std::string_view tag, std::string_view value) {
  text(tabs, tag, value.empty() ? std::string_view("(null)") : value);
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

DocumentWriter& DocumentWriter::putInt(int64_t v) {
  appendInt(text_, v);
  return *this;
}

DocumentWriter& DocumentWriter::putReal(float v) {
  appendReal(text_, v);
  return *this;
}

}  // namespace gmf
