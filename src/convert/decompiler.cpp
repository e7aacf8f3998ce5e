#include "convert/decompiler.hpp"

#include <algorithm>
#include <new>
#include <optional>

#include "convert/compiler.hpp"
#include "files/input_file.hpp"
#include "convert/lists.hpp"
#include "files/paths.hpp"
#include "files/scratch_file.hpp"
#include "files/save_file.hpp"
#include "convert/scene.hpp"

namespace gmf {

// The compile takes "Basic Model" or a decimal code after *MODEL_TYPE, so both forms come back: 15
// goes through the name, and 7 is written as "7" and parsed again.
std::string modelTypeName(int32_t code) { return code == 15 ? "Basic Model" : std::to_string(code); }

namespace decompiler {

// walk has only peeked at the header, so its eight bytes are passed over here before the code is
// read.
void decompileModelType(Context& ctx, int) {
  ctx.in.getBytes(8);
  const std::string name = modelTypeName(ctx.in.getInteger());
  ctx.log.add("Type: " + name);
  ctx.out.text(0, "*MODEL_TYPE", name);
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
  // What is left of the string is what may still follow. A kind may be left out but not come back:
  // "SMO" passes, while in "SSMO" the first S leaves "MO" and the second S is not found.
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

// Calls placeLengths where the *LENGTHS line stands: after a model type that comes first, otherwise
// before the first chunk.
// `reading` names the top-level chunk being read, for a stop before its reader wrote its keyword.
template <typename PlaceLengths>
void walk(decompiler::Context& ctx, PlaceLengths placeLengths, std::string_view& reading) {
  BinaryReader& in = ctx.in;
  ProgressLog& log = ctx.log;
  std::string order;  // T, S, M, O for each top-level chunk read
  // A single leftover byte ends the loop without an error; collectWarnings reports it.
  while (in.remaining() >= 2) {
    ChunkHeader h;
    if (!in.peekHeader(h)) throw UnrecognisedChunk(in.peekAvailable(8), in.position());
    // The three calls of placeLengths cover a first chunk of another kind, a leading model type,
    // and a file without chunks. Just the first call to be made has an effect, so the order of
    // these tests decides where the line stands.
    if (order.empty() && !(h == header::ModelType)) placeLengths();
    // Set before the chunk's routine runs and cleared after it, so that when the routine throws,
    // the caller still finds the name of the chunk that was open. An unknown header gives an empty
    // name.
    reading = h == header::ModelType ? "*MODEL_TYPE" : h == header::Scene ? "*SCENE"
              : h == header::MaterialList ? "*MATERIAL_LIST" : h == header::ObjectList ? "*OBJECT_LIST" : "";
    if (h == header::ModelType) {
      order += 'T';
      decompiler::decompileModelType(ctx, 0);
      if (order.size() == 1) placeLengths();
    } else if (h == header::Scene) {
      log.add("");
      log.add("Decompiling Scene:");
      log.add("--------------------------");
      order += 'S';
      ctx.out.setPlace("the scene");
      decompileScene(ctx, 0);
      ctx.out.setPlace({});
    } else if (h == header::MaterialList) {
      log.add("");
      log.add("Decompiling Materials:");
      log.add("-------------------------------");
      order += 'M';
      decompiler::decompileMaterialList(ctx, 0);
    } else if (h == header::ObjectList) {
      log.add("");
      log.add("Decompiling Objects:");
      log.add("-----------------------------");
      order += 'O';
      decompiler::decompileObjectList(ctx, 0);
    } else {
      throw UnrecognisedChunk(in.peekAvailable(8), in.position());
    }
    reading = {};
  }
  placeLengths();
  checkTopLevel(ctx.out, order);
}

// Everything the reading saw that the compile of the document would write differently.
void collectWarnings(DecompileResult& result, const DocumentWriter& out, const BinaryReader& in,
                     const ChunkRecorder& recorder, bool complete) {
  // The map must already have been moved into the result, since each path below is looked up in
  // it.
  const ChunkMap& map = result.chunks;
  // Spans as recorded; the map has them in the order of their bytes.
  auto warn = [&](size_t offset, int span, std::string message) {
    // The recorder numbers spans in the order they were read, the map by their bytes, so the
    // number has to be translated. A negative answer falls back to finding the path by offset.
    const int placed = recorder.placed(span);
    result.warnings.push_back({0, offset, placed >= 0 ? map.pathOf(placed) : map.pathAt(offset), std::move(message)});
  };
  for (const WriterNote& n : out.notes()) warn(n.offset, n.span, n.message);
  for (const size_t at : in.oddStrings()) {
    // The offset is that of the four-byte length before the text. A length of 1 has room for the
    // terminator alone, which tells the two cases apart.
    const bool empty = bytesToInteger(in.data().substr(at, 4)) == 1;
    warn(at, -1,
         empty ? "an empty text stored with its terminator (length 1); the document has the empty text, which "
                 "the compile stores as a length of 0"
               : "a text whose terminating byte is not zero; the compile writes a zero");
  }
  const LengthCheck& lengths = recorder.lengths();
  for (const size_t at : in.oddColours()) {
    // The cast makes a byte of 255 print as 255; as a signed char it would come out as -1.
    warn(at, -1, "a colour whose fourth byte is " + std::to_string(static_cast<unsigned char>(in.data()[at + 3])) +
                     ", which the document does not carry; the compile writes 0");
  }
  // Each entry here needs a span that the recorder can place, because the number it gives is used
  // directly as an index into the map.
  for (const auto& [at, span] : lengths.strayHeaders) {
    warn(at, span, "the chunk header is not the one of " + map.spans[static_cast<size_t>(recorder.placed(span))].keyword +
                       "; the compile writes that kind's header");
  }
  // The game's rule is tried first, so a file whose lengths fit both rules counts as Game and
  // needs no *LENGTHS line.
  if (lengths.follows(LengthRule::Game)) {
    result.lengths = LengthRule::Game;
  } else if (lengths.follows(LengthRule::Payload)) {
    result.lengths = LengthRule::Payload;
  } else {
    result.lengths = LengthRule::Game;
    result.lengthsFollowRule = false;
    warn(lengths.firstNotGame, lengths.firstNotGameSpan,
         "the stored lengths of " + std::to_string(lengths.notGame) + " of " + std::to_string(lengths.chunks) +
             " chunks follow neither the game's rule nor the payload rule; the compile writes the game's");
  }
  // Asked only after a complete reading: a stopped one leaves unread bytes that the stop itself
  // already accounts for.
  if (complete && in.remaining() > 0) {
    warn(in.position(), -1, std::to_string(in.remaining()) + " byte after the last chunk, too few for a chunk, " +
                                "is left out of the document");
  }
}

}  // namespace

DecompileResult decompileBinary(std::string_view data, ProgressLog& log, const Kinds& kinds) {
  return decompileBinary(data, log, kinds, DecompileOptions{});
}

DecompileResult decompileBinary(std::string_view data, ProgressLog& log, const Kinds& kinds,
                                const std::function<void(std::string_view)>& sink) {
  DecompileOptions options;
  options.sink = sink;
  return decompileBinary(data, log, kinds, options);
}

DecompileResult decompileBinary(std::string_view data, ProgressLog& log, const Kinds& kinds,
                                const DecompileOptions& options) {
  DecompileResult result;
  log.clear();
  if (data.substr(0, 3) != "GMI") {
    log.add("This is not a valid GMF binary file");
    return result;
  }
  BinaryReader in(data);
  DocumentWriter out;
  out.attach(&log);
  bool handedOn = false;
  // Documents run to about four times their binary. Reserved pages that are never written cost no
  // memory, so a generous reserve spares the copies of a growing buffer.
  if (options.sink) {
    // Once a block has gone to the sink, the text held here is no longer the whole document, and
    // an offset into the document no longer fits it. handedOn remembers this for the late *LENGTHS
    // line.
    out.streamTo([&](std::string_view block) {
      handedOn = true;
      options.sink(block);
      if (options.passed) options.passed(in.position());
    });
  } else {
    try {
      out.text().reserve(data.size() * 8 + 4096);
    } catch (const std::bad_alloc&) {
      out.text().reserve(data.size() * 4);
    }
  }
  ChunkRecorder recorder(in);
  if (options.summary) recorder.keepLines();
  decompiler::Context ctx{in, out, log, kinds};
  ctx.options = &options;
  // Set before reading starts, so each of the catches below leaves it standing; only a walk that
  // reaches its end replaces it.
  result.status = DecompileStatus::Stopped;
  std::optional<size_t> lengthsAt;  // where the *LENGTHS line stands in the document
  std::string_view reading;         // the top-level chunk being read
  // The first call fixes the place and later ones return at once. With the payload rule given, the
  // line is written right here; otherwise the offset is kept in case the lengths turn out to need
  // it.
  auto placeLengths = [&] {
    if (lengthsAt) return;
    lengthsAt = out.written();
    if (options.lengths == LengthRule::Payload) out.line(0, std::string(kLengthsTag) + "\tpayload");
  };
  try {
    // Inside the try, so that a file cut off within its version is reported as stopped like one
    // cut off further on.
    in.getBytes(3);
    const int32_t version = in.getInteger();
    out.line(0, "GMA");
    out.track(&in, &recorder);
    out.integer(0, "*GABRIEL_ASCIIEXPORT", version);
    log.add("Decompiling Header:");
    log.add("----------------------------");
    log.add("Version: " + std::to_string(version));
    walk(ctx, placeLengths, reading);
    result.status = DecompileStatus::Successful;
  } catch (const UnexpectedEnd& e) {
    result.stopReason = "*** ERROR - UNEXPECTED END OF FILE ***";
    result.stopOffset = e.offset;
  } catch (const UnrecognisedChunk& e) {
    result.stopReason = couldNotRead(e.bytes);
    result.stopOffset = e.offset;
    recorder.stoppedAt(e.offset, e.bytes.size());
  } catch (const NestedTooDeep& e) {
    result.stopReason = "*** ERROR - MATERIALS NESTED DEEPER THAN " + std::to_string(kMaxMaterialDepth) + " LEVELS ***";
    result.stopOffset = e.offset;
  }
  result.objectsReadAhead = ctx.objectsReadAhead;
  recorder.finish();
  if (options.summary) *options.summary = summarize(recorder.outline());
  result.chunks = std::move(recorder.map());
  const bool complete = result.status == DecompileStatus::Successful;
  if (!complete) {
    result.stopPath = result.chunks.pathAt(result.stopOffset);
    // "top level" means that no recorded span covers the stop. If a chunk had been recognised but
    // its keyword not yet written, its name says more, for example "*SCENE".
    if (result.stopPath == "top level" && !reading.empty()) result.stopPath = reading;
  }
  collectWarnings(result, out, in, recorder, complete);
  // The notes of the writer are in the log already, as they were made.
  for (size_t i = out.notes().size(); i < result.warnings.size(); ++i) {
    const Warning& w = result.warnings[i];
    log.add("warning: at byte " + std::to_string(w.offset) + " (in " + w.path + "): " + w.message);
  }
  if (complete) {
    log.add("");
    log.add("*** DECOMPILATION SUCCESSFUL ***");
  } else {
    stop(log, result.stopReason);
  }
  // A document without the line is compiled by the game's rule, so payload has to be named. If the
  // caller gave that rule, placeLengths has already written the line.
  if (result.lengths == LengthRule::Payload && options.lengths != LengthRule::Payload) {
    const std::string line = std::string(kLengthsTag) + "\tpayload\r\n";
    // With blocks handed on, the line can't be put in any more, and the caller has to run again
    // with options.lengths set to result.lengths. lengthsAt is unset when the reading stopped
    // before the first chunk.
    if (handedOn || !lengthsAt) {
      result.lengthsLineMissing = true;
    } else {
      out.text().insert(*lengthsAt, line);
    }
  }
  // With a sink, this is the tail not yet handed on. A short document may still be whole here, so
  // a line inserted above reaches the sink as well.
  result.document = std::move(out.text());
  if (options.sink) {
    options.sink(result.document);
    result.document.clear();
  }
  return result;
}

namespace {

// Compares a compile's output with the file it should give again, as the output is made: nothing
// of it is held.
class Comparison final : public ByteSink {
 public:
  // passed is kept by reference, so the function must outlive this object.
  Comparison(std::string_view binary, const std::function<void(size_t)>& passed) : binary_(binary), passed_(passed) {}
  void write(std::string_view bytes) override {
    compare(at_, bytes);
    at_ += bytes.size();
    if (passed_) passed_(at_);
  }
  // Leaves room for n bytes whose values come later through fill. Nothing is compared yet, but the
  // position moves on so that the following writes line up with the binary.
  size_t hole(size_t n) override {
    const size_t at = at_;
    at_ += n;
    return at;
  }
  void fill(size_t offset, std::string_view bytes) override { compare(offset, bytes); }
  // The first byte that differs, the end of the shorter where one is a beginning of the other.
  std::optional<size_t> firstDifference() const {
    // With unequal sizes there is a difference even if no compared byte differed: 90 matching
    // bytes against a binary of 100 give 90.
    if (at_ != binary_.size()) return std::min(first_, std::min(at_, binary_.size()));
    if (first_ != SIZE_MAX) return first_;
    return std::nullopt;
  }

 private:
  void compare(size_t offset, std::string_view bytes) {
    // Fills can arrive after writes further on, so a later call may still lower first_. A block
    // starting at or after it can't.
    if (offset >= first_) return;
    // The test keeps substr from throwing past the end, and substr itself cuts the block at the
    // end. For a binary of 100 bytes, 20 bytes at offset 90 meet 10 stored ones; if those match,
    // the difference is at 100.
    const std::string_view stored = offset < binary_.size() ? binary_.substr(offset, bytes.size()) : std::string_view{};
    if (stored == bytes) return;
    const auto [a, b] = std::mismatch(bytes.begin(), bytes.end(), stored.begin(), stored.end());
    first_ = std::min(first_, offset + static_cast<size_t>(a - bytes.begin()));
  }
  std::string_view binary_;
  const std::function<void(size_t)>& passed_;
  size_t at_ = 0;
  size_t first_ = SIZE_MAX;
};

}  // namespace

DecompileResult decompileInto(ScratchFile& document, std::string_view data, ProgressLog& log, const Kinds& kinds,
                              DecompileOptions options) {
  document.clear();
  options.sink = [&document](std::string_view block) { document.write(block); };
  DecompileResult r = decompileBinary(data, log, kinds, options);
  if (r.lengthsLineMissing) {
    // The first run's blocks are already in the scratch file and would otherwise stand before the
    // second document.
    document.clear();
    options.lengths = r.lengths;
    r = decompileBinary(data, log, kinds, options);
  }
  return r;
}

// Compiles the document with no length rule given, so that its own *LENGTHS line, or the lack of
// one, is tested too. The output goes straight into the comparison and is not held. A failure adds
// one warning and leaves the status as it was.
void checkComesBack(DecompileResult& result, std::string_view binary, std::string_view document, const Kinds& kinds,
                    std::function<void(size_t)> documentPassed,
                    const std::function<void(size_t)>& binaryPassed, Workers* workers,
                    std::function<void(size_t from, size_t to)> documentLetGo) {
  if (!result.clean()) return;
  NullLog quiet;
  Comparison comparison(binary, binaryPassed);
  CompileRun run;
  run.passed = std::move(documentPassed);
  run.workers = workers;
  run.letGo = std::move(documentLetGo);
  run.sink = &comparison;
  const CompileResult back = compileDocument(document, quiet, kinds, std::nullopt, run);
  // A failed compile has sent only part of its output, so its error is reported and the comparison
  // is not asked.
  if (!back.ok) {
    result.warnings.push_back({0, 0, {}, "its document does not compile back (line " + std::to_string(back.errorLine) +
                                             ": " + back.error + ")"});
    return;
  }
  const std::optional<size_t> at = comparison.firstDifference();
  if (!at) return;
  result.warnings.push_back({0, *at, result.chunks.pathAt(*at),
                             "the document compiles to other bytes from here: the file stores a form the text does "
                             "not carry"});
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
  // Opened before the binary is read, so a destination that can't be written is reported before
  // any work is done. The text goes to a temporary file, and the returns before commit leave dst
  // as it was.
  SaveFile file(dst);
  if (const std::string why = file.open(); !why.empty()) {
    outcome.message = displayPath(dst) + ": " + why;
    return outcome;
  }
  const FileBytes data = FileBytes::read(src);
  // The document goes to the temporary file as it is made: a large model's text is never held whole.
  DecompileOptions options;
  options.sink = [&file](std::string_view block) { file.write(block); };
  DecompileResult result = decompileBinary(data.view(), log, kinds, options);
  // Holds a second temporary file when the document has to be made again; the first is then not
  // committed. It is declared out here because the sink and the commit below both use it.
  std::optional<SaveFile> again;
  if (result.lengthsLineMissing) {
    // A large file of the payload rule: its document is written again with the line in its place.
    again.emplace(dst);
    if (const std::string why = again->open(); !why.empty()) {
      outcome.message = displayPath(dst) + ": " + why;
      return outcome;
    }
    options.sink = [&again](std::string_view block) { again->write(block); };
    options.lengths = result.lengths;
    result = decompileBinary(data.view(), log, kinds, options);
  }
  SaveFile& target = again ? *again : file;
  outcome.lengths = result.lengths;
  // Must come before the commit, or an existing dst would be replaced by an empty file.
  if (result.status == DecompileStatus::NotBinary) {
    outcome.message = displayPath(src) + ": not a binary GMF file (no \"GMI\" at the start); nothing written";
    return outcome;
  }
  // A stopped decompile keeps what it wrote, so that the readable part can be inspected.
  if (const std::string why = target.commit(result.document); !why.empty()) {
    outcome.message = displayPath(dst) + ": " + why;
    return outcome;
  }
  if (result.clean()) {
    std::string unread;
    // The check reads the file back from its final place, so it covers what was really stored. A
    // failed check becomes a warning; the file stays and the outcome is still ok.
    InputFile written = InputFile::open(dst, unread);
    if (!unread.empty()) {
      result.warnings.push_back({0, 0, {}, "the document written could not be read back to check it: " + unread});
    } else {
      checkComesBack(result, data.view(), written.view(), kinds, [&written](size_t at) { written.releaseBefore(at); });
    }
    if (!result.clean()) log.add("warning: " + result.warnings.back().message);
  }
  outcome.warnings = result.warnings;
  // ok stays false although dst has been written; the stop's offset and path tell the caller how
  // far the document goes.
  if (result.status == DecompileStatus::Stopped) {
    outcome.stopOffset = result.stopOffset;
    outcome.stopPath = result.stopPath;
    outcome.message = displayPath(src) + ": at byte " + std::to_string(result.stopOffset) + " (in " +
                      result.stopPath + "): " + result.stopReason + "; the document holds what was read before";
    return outcome;
  }
  outcome.ok = true;
  return outcome;
}

}  // namespace gmf
