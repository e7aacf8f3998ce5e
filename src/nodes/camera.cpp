/*
 * Converts a camera block to its binary chunk and back, with one table of rows driving both
 * directions, so a change to the table alters reading and writing together.
 */
#include "nodes/camera.hpp"

#include <array>

#include "nodes/node_tm.hpp"

namespace gmf {
namespace {

using records::Absent;
using records::Value;
using records::Word;

constexpr std::array<Word, 1> kCameraTypes{{{1, "Target"}}};

// Rows stand in stored order and kTextOrder refers to them by index: 0, 2, 1 gives name, type,
// then the camera's own transform. Adding or moving a row means renumbering that array too.
const records::Row kRows[]{
    {.tag = "*NODE_NAME", .value = Value::Name},
    kNodeTMRow,
    {.tag = "*CAMERA_TYPE", .value = Value::Code, .words = kCameraTypes},
    kNodeTMRow,  // the target's
    {.tag = "*CAMERA_RESERVED", .value = Value::Real, .absent = Absent::Silent},
    {.tag = "*CAMERA_HITHER", .value = Value::Real},
    {.tag = "*CAMERA_YON", .value = Value::Real},
    {.tag = "*CAMERA_NEAR", .value = Value::Real},
    {.tag = "*CAMERA_FAR", .value = Value::Real},
    {.tag = "*CAMERA_FOV", .value = Value::Real},
    {.tag = "*CAMERA_TDIST", .value = Value::Real},
};
// The type line comes before the camera's transform (the game's order) although its word is stored after it.
constexpr std::array<uint8_t, 11> kTextOrder{0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 10};

const records::Record kCamera{.keyword = kCameraKeyword,
                              .header = kCameraHeader,
                              .rows = kRows,
                              .textOrder = kTextOrder,
                              .compileLog = "CAMERA",
                              .decompileLog = "CAMERA"};

}  // namespace

const records::Record& cameraRecord() { return kCamera; }

Bytes compileCamera(compiler::Context& ctx, std::string_view parent) {
  return records::compileRecord(ctx, kCamera, parent).payload.frame(kCameraHeader, uncounted::Camera);
}

void decompileCamera(decompiler::Context& ctx, int level) {
  records::decompileRecord(ctx, kCamera, level);
  ctx.out.close(level);
}

}  // namespace gmf
