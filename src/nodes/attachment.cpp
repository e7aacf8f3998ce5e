#include "nodes/attachment.hpp"

#include <string>

#include "nodes/node_tm.hpp"

namespace gmf {

namespace compiler {
namespace {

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

}  // namespace

Bytes read_ObjectGMIDAttachment(Context& frF, std::string_view parent) {
  DocumentReader& doc = frF.doc;
  doc.readField();  // "{"
  ValueLine nameLine(doc, doc.readField());
  Payload p;
  appendString(p.bytes, nameLine.name());
  frF.log.add("Compiled GMID_attachment " + std::string(nameLine.at(1)));
  p.embed(read_ObjectTM(frF, parent));
  // Kept exactly, "(null)" included: the decompile writes empty data as nothing, never as "(null)".
  appendString(p.bytes, readUserData(doc));
  return p.frame(header::Attachment);
}

}  // namespace compiler

namespace decompiler {
namespace {

// True when the compile reads the data back unchanged from the lines written for it. It does not for
// data holding CR CR LF or ending in CR (either reads back as CR LF), or holding a line "}" (the end).
bool userDataReadsBack(std::string_view data) {
  const std::string lines = "USER DATA\t" + std::string(data) + "\r\n}\r\n";
  DocumentReader doc(lines);
  try {
    return compiler::readUserData(doc) == data;
  } catch (const CompileError&) {
    return false;
  }
}

}  // namespace

void read_ObjectAttachment(Context& frF, int preTabNum) {
  BinaryReader& in = frF.in;
  DocumentWriter& out = frF.out;
  const int inner = preTabNum + 1;
  in.getBytes(8);
  in.getInteger();  // the length: never trusted, the fields say where the chunk ends
  std::string_view name = in.getString();
  frF.log.add("Decompiled GMID_attachment " + (name.empty() ? std::string("(null)") : std::string(name)));
  out.open(preTabNum, "*GMID_ATTACHMENTPT");
  out.name(inner, "*NODE_NAME", name);
  read_ObjectNodeTM(frF, inner);
  // Line breaks inside the data are written as they are; the compile reads each one back.
  const std::string_view data = in.getString();
  if (!userDataReadsBack(data)) {
    out.note("USER DATA" + (out.place().empty() ? std::string() : " of " + out.place()) +
             " holds a CR CR LF, a CR at its end or a line \"}\"");
  }
  out.begin(inner).put("USER DATA").tab().put(data).end();
  out.close(preTabNum);
}

}  // namespace decompiler
}  // namespace gmf
