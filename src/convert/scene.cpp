#include "convert/scene.hpp"

namespace gmf {

namespace {

using records::Value;

constexpr std::string_view kKeyword = "*SCENE";

const records::Row kRows[]{
    {.tag = "*SCENE_FILENAME", .value = Value::Text},
    {.tag = "*SCENE_FIRSTFRAME", .value = Value::Integer},
    {.tag = "*SCENE_LASTFRAME", .value = Value::Integer},
    {.tag = "*SCENE_FRAMESPEED", .value = Value::Integer},
    {.tag = "*SCENE_TICKSPERFRAME", .value = Value::Integer},
    {.tag = "*SCENE_BACKGROUND_STATIC", .value = Value::Colour},
    {.tag = "*SCENE_AMBIENT_STATIC", .value = Value::Colour},
};

const records::Record kScene{.keyword = kKeyword, .header = header::Scene, .rows = kRows, .logged = false};

}  // namespace

const records::Record& sceneRecord() { return kScene; }

Bytes compileScene(compiler::Context& ctx, std::string_view parent) {
  DocumentReader& doc = ctx.doc;
  ctx.log.add("");
  ctx.log.add("Compiling Scene:");
  ctx.log.add("--------------------");
  auto scope = doc.enter(kKeyword);
  const Field keyword = doc.readField();
  // Any other keyword ends the compile here, before a row is read, naming the line and what was
  // found.
  if (keyword.text != kKeyword) {
    doc.fail(keyword.line, "expected " + std::string(kKeyword) + ", found \"" + std::string(keyword.text) + "\"");
  }
  records::Compiled record = records::compileRecord(ctx, kScene, parent);
  ctx.log.add("Name: " + std::string(record.written));
  ctx.log.add("");
  return record.payload.frame(header::Scene);
}

void decompileScene(decompiler::Context& ctx, int level) {
  const std::string_view name = records::decompileRecord(ctx, kScene, level);
  ctx.log.add("Name: " + std::string(name));
  ctx.out.close(level);
}

}  // namespace gmf
