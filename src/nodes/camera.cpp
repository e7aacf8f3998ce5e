#include "nodes/camera.hpp"

#include <string>

#include "nodes/node_tm.hpp"

namespace gmf {
namespace {

constexpr int32_t kTargetCamera = 1;
constexpr std::string_view kTargetWord = "Target";
constexpr std::string_view kCameraReservedTag = "*CAMERA_RESERVED";
// The game's own length leaves one word of the payload uncounted.
constexpr int64_t kUncounted = 4;

constexpr std::string_view kRealTags[] = {"*CAMERA_HITHER", "*CAMERA_YON", "*CAMERA_NEAR",
                                          "*CAMERA_FAR",    "*CAMERA_FOV", "*CAMERA_TDIST"};

}  // namespace

Bytes compiler::read_ObjectCamera(Context& frF, std::string_view parent) {
  DocumentReader& doc = frF.doc;
  doc.readField();  // "{"

  const ValueLine nameLine(doc, doc.readField());
  const std::string_view name = nameLine.name();
  frF.log.add("Compiled CAMERA " + std::string(name));

  const ValueLine typeLine(doc, doc.readField());
  const int32_t type = typeLine.at(1) == kTargetWord ? kTargetCamera : typeLine.integer();

  Payload p;
  appendString(p.bytes, name);
  p.embed(read_ObjectTM(frF, parent));
  appendInteger(p.bytes, type);
  p.embed(read_ObjectTM(frF, parent));

  Field field = doc.readField();
  if (ValueLine(doc, field).tag() == kCameraReservedTag) {
    appendFloat(p.bytes, ValueLine(doc, field).real());
    field = doc.readField();
  } else {
    appendInteger(p.bytes, 0);
  }
  for (size_t i = 0; i < std::size(kRealTags); ++i) {
    if (i > 0) field = doc.readField();
    appendFloat(p.bytes, ValueLine(doc, field).real());
  }
  doc.readField();  // "}"
  return p.frame(kCameraHeader, kUncounted);
}

void decompiler::read_ObjectCamera(Context& frF, int preTabNum) {
  BinaryReader& in = frF.in;
  DocumentWriter& out = frF.out;
  in.getBytes(8);
  in.getInteger();
  const std::string_view name = in.getString();
  frF.log.add("Decompiled CAMERA " + std::string(name.empty() ? "(null)" : name));

  // The type word follows the camera's transform, but its line comes first: the transform is
  // written aside and put in place after the type line.
  DocumentWriter transform;
  transform.attach(out.attached());  // so that its texts are checked as the camera's own
  transform.follow(out);
  transform.setPlace(out.place());
  Context aside{in, transform, frF.log, frF.kinds};
  decompiler::read_ObjectNodeTM(aside, preTabNum + 1);
  const int32_t type = in.getInteger();

  out.open(preTabNum, kCameraKeyword);
  out.name(preTabNum + 1, "*NODE_NAME", name);
  if (type == kTargetCamera) {
    out.text(preTabNum + 1, "*CAMERA_TYPE", kTargetWord);
  } else {
    out.integer(preTabNum + 1, "*CAMERA_TYPE", type);
  }
  out.text().append(transform.text());
  decompiler::read_ObjectNodeTM(frF, preTabNum + 1);

  const std::string_view reserved = in.getBytes(4);
  if (reserved != std::string_view("\0\0\0\0", 4)) out.real(preTabNum + 1, kCameraReservedTag, bytesToFloat(reserved));
  for (std::string_view tag : kRealTags) out.real(preTabNum + 1, tag, in.getFloat());
  out.close(preTabNum);
}

}  // namespace gmf
