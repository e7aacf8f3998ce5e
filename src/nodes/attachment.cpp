#include "nodes/attachment.hpp"

#include <string>

#include <array>

#include "nodes/node_tm.hpp"

namespace gmf {

namespace {

constexpr std::string_view kUserData = "USER DATA";

const records::Row kRows[]{
    {.tag = "*NODE_NAME", .value = records::Value::Name},
    kNodeTMRow,
};

const records::Record kAttachment{.keyword = "*GMID_ATTACHMENTPT",
                                  .header = header::Attachment,
                                  .rows = kRows,
                                  .compileLog = "GMID_attachment",
                                  .decompileLog = "GMID_attachment"};

// The user data ends the block: its lines are free text, read whole.
constexpr std::array<std::string_view, 1> kUntilUserData{kUserData};

std::string_view skipIndentation(std::string_view t) {
  size_t i = t.find_first_not_of(" \t");
  return i == std::string_view::npos ? std::string_view{} : t.substr(i);
}

// The data starts after the first TAB of the "USER DATA" line and runs to the first line that is "}"
// once its indentation is skipped, so braces inside the data are safe. Lines are taken whole: the
// data is free text, commas and quotes included, and each line break keeps its own bytes. The game's
// export writes CR CR LF for the CR LF its binaries hold, so that one reads as CR LF.
std::string readUserData(DocumentReader& doc) {
  RawLine first = doc.readRawLine();
  std::string_view text = skipIndentation(first.text);
  size_t tab = text.find('\t');
  if (tab == std::string_view::npos)
    doc.fail(first.line, "expected a TAB and a value after " + std::string(text));
  std::string data(text.substr(tab + 1));
  std::string_view lineBreak = first.ending;
  for (;;) {
    RawLine next = doc.readRawLine();
    if (skipIndentation(next.text) == "}") return data;
    data.append(lineBreak == "\r\r\n" ? std::string_view("\r\n") : lineBreak);
    data.append(next.text);
    lineBreak = next.ending;
  }
}

// True when the compile reads the data back unchanged from the lines written for it. It does not for
// data holding CR CR LF or ending in CR (either reads back as CR LF), or holding a line "}" (the end).
bool userDataReadsBack(std::string_view data) {
  const std::string lines = "USER DATA\t" + std::string(data) + "\r\n}\r\n";
  DocumentReader doc(lines);
  try {
    return readUserData(doc) == data;
  } catch (const CompileError&) {
    return false;
  }
}

}  // namespace

const records::Record& attachmentRecord() { return kAttachment; }

Bytes compileAttachment(compiler::Context& ctx, std::string_view parent) {
  DocumentReader& doc = ctx.doc;
  records::Compiled record = records::compileRecord(ctx, kAttachment, parent, kUntilUserData);
  if (const Field next = doc.peekField(); !next.text.starts_with(kUserData)) {
    doc.fail(next.line, "*GMID_ATTACHMENTPT \"" + std::string(record.written) + "\" has no USER DATA line");
  }
  // Kept exactly, "(null)" included: the decompile writes empty data as nothing, never as "(null)".
  appendString(record.payload.bytes, readUserData(doc));
  return record.payload.frame(header::Attachment);
}

void decompileAttachment(decompiler::Context& ctx, int level) {
  DocumentWriter& out = ctx.out;
  records::decompileRecord(ctx, kAttachment, level);
  // Line breaks inside the data are written as they are; the compile reads each one back.
  const std::string_view data = ctx.in.getString();
  if (!userDataReadsBack(data)) {
    out.note("USER DATA" + (out.place().empty() ? std::string() : " of " + out.place()) +
             " holds a CR CR LF, a CR at its end or a line \"}\"");
  }
  out.begin(level + 1).put(kUserData).tab().put(data).end();
  out.close(level);
}

}  // namespace gmf
