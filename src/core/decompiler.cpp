#include "core/decompiler.hpp"

#include <new>

#include "core/compiler.hpp"
#include "core/lists.hpp"
#include "core/paths.hpp"
#include "core/save_file.hpp"
#include "core/scene.hpp"

namespace gmf {

std::string modelTypeName(int32_t code) { return code == 15 ? "Basic Model" : std::to_string(code); }

namespace decompiler {

void read_Type(Context& frF, int) {
  frF.in.getBytes(8);
  const std::string name = modelTypeName(frF.in.getInteger());
  frF.log.add("Type: " + name);
  frF.out.text(0, "*MODEL_TYPE", name);
}

}  // namespace decompiler

namespace {

void stop(ProgressLog& log, std::string_view why) {
  log.add("");
  log.add(why);
  log.add("*** DECOMPILATION STOPPED ***");
}

std::string couldNotRead(std::string_view bytes) {
  return "*** ERROR - COULD NOT READ TYPE " + bytesToByteList(bytes) + " ***";
}

// The compile reads the top level by position: a model type, the scene, the material list and the
// object list, in this order. A repeated or misplaced block is written as it stands but could be
// misread without an error; a missing one makes the compile fail, which needs no note.
void checkTopLevel(DocumentWriter& out, std::string_view order) {
  // Each letter found cuts the list behind itself, so blocks may be absent but not repeated or
  // moved back. "TSO" passes: T leaves "SMO", S leaves "MO", O leaves nothing. "TMS" gets the
  // note, because after M only "O" is left.
  std::string_view expected = "TSMO";
  for (const char c : order) {
    const size_t at = expected.find(c);
    if (at == std::string_view::npos) {
      out.note("the top-level blocks are not in the order *MODEL_TYPE, *SCENE, *MATERIAL_LIST, *OBJECT_LIST, "
               "each at most once");
      return;
    }
    expected.remove_prefix(at + 1);
  }
}

void walk(decompiler::Context& frF) {
  BinaryReader& in = frF.in;
  ProgressLog& log = frF.log;
  std::string order;  // T, S, M, O for each top-level chunk read
  while (in.remaining() >= 2) {
    ChunkHeader h;
    if (!in.peekHeader(h)) throw UnrecognisedChunk(in.peekAvailable(8), in.position());
    if (h == header::ModelType) {
      order += 'T';
      decompiler::read_Type(frF, 0);
    } else if (h == header::Scene) {
      log.add("");
      log.add("Decompiling Scene:");
      log.add("--------------------------");
      order += 'S';
      frF.out.setPlace("the scene");
      decompileScene(frF, 0);
      frF.out.setPlace({});
    } else if (h == header::MaterialList) {
      log.add("");
      log.add("Decompiling Materials:");
      log.add("-------------------------------");
      order += 'M';
      decompiler::read_MaterialList(frF, 0);
    } else if (h == header::ObjectList) {
      log.add("");
      log.add("Decompiling Objects:");
      log.add("-----------------------------");
      order += 'O';
      decompiler::read_ObjectList(frF, 0);
    } else {
      throw UnrecognisedChunk(in.peekAvailable(8), in.position());
    }
  }
  checkTopLevel(frF.out, order);
}

}  // namespace

DecompileResult decompileBinary(std::string_view data, ProgressLog& log, const Kinds& kinds) {
  return decompileBinary(data, log, kinds, nullptr);
}

DecompileResult decompileBinary(std::string_view data, ProgressLog& log, const Kinds& kinds,
                                const std::function<void(std::string_view)>& sink) {
  DecompileResult result;
  log.clear();
  if (data.substr(0, 3) != "GMI") {
    log.add("This is not a valid GMF binary file");
    return result;
  }
  BinaryReader in(data);
  DocumentWriter out;
  out.attach(&log);
  // Documents run to about four times their binary. Reserved pages that are never written cost no
  // memory, so a generous reserve spares the copies of a growing buffer.
  if (sink) {
    out.streamTo(sink);
  } else {
    try {
      out.text().reserve(data.size() * 8 + 4096);
    } catch (const std::bad_alloc&) {
      out.text().reserve(data.size() * 4);
    }
  }
  decompiler::Context frF{in, out, log, kinds};
  result.status = DecompileStatus::Stopped;
  try {
    in.getBytes(3);
    const int32_t version = in.getInteger();
    out.line(0, "GMA");
    out.integer(0, "*GABRIEL_ASCIIEXPORT", version);
    log.add("Decompiling Header:");
    log.add("----------------------------");
    log.add("Version: " + std::to_string(version));
    walk(frF);
    log.add("");
    log.add("*** DECOMPILATION SUCCESSFUL ***");
    result.status = DecompileStatus::Successful;
  } catch (const UnexpectedEnd& e) {
    result.stopReason = "*** ERROR - UNEXPECTED END OF FILE ***";
    result.stopOffset = e.offset;
    stop(log, result.stopReason);
  } catch (const UnrecognisedChunk& e) {
    result.stopReason = couldNotRead(e.bytes);
    result.stopOffset = e.offset;
    stop(log, result.stopReason);
  } catch (const NestedTooDeep& e) {
    result.stopReason = "*** ERROR - MATERIALS NESTED DEEPER THAN " + std::to_string(kMaxMaterialDepth) + " LEVELS ***";
    result.stopOffset = e.offset;
    stop(log, result.stopReason);
  }
  result.document = std::move(out.text());
  if (sink) {
    sink(result.document);
    result.document.clear();
  }
  return result;
}

FileOutcome decompileFile(const std::filesystem::path& src, const std::filesystem::path& dst, ProgressLog& log,
                          const Kinds& kinds) {
  FileOutcome outcome;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(src, ec)) {
    log.clear();
    log.add("This is not a valid GMF binary file");
    outcome.message = displayPath(src) + ": no such file";
    return outcome;
  }
  if (sameFile(src, dst)) {
    outcome.message = displayPath(dst) + ": the destination is the source";
    return outcome;
  }
  SaveFile file(dst);
  if (const std::string why = file.open(); !why.empty()) {
    outcome.message = displayPath(dst) + ": " + why;
    return outcome;
  }
  const FileBytes data = FileBytes::read(src);
  // The document goes to the temporary file as it is made: a large model's text is never held whole.
  const DecompileResult result =
      decompileBinary(data.view(), log, kinds, [&file](std::string_view block) { file.write(block); });
  if (result.status == DecompileStatus::NotBinary) {
    outcome.message = displayPath(src) + ": not a binary GMF file (no \"GMI\" at the start); nothing written";
    return outcome;
  }
  // A stopped decompile keeps what it wrote, so that the readable part can be inspected.
  if (const std::string why = file.commit(result.document); !why.empty()) {
    outcome.message = displayPath(dst) + ": " + why;
    return outcome;
  }
  if (result.status == DecompileStatus::Stopped) {
    outcome.message = displayPath(src) + ": at byte " + std::to_string(result.stopOffset) +
                      ": " + result.stopReason +
                      "; the document holds what was read before";
    return outcome;
  }
  outcome.ok = true;
  return outcome;
}

}  // namespace gmf
