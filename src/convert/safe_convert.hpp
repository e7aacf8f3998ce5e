// The rules that keep a modder's files safe in every front end (command line, window, drop mode):
// what a file is by its first bytes, no run converting both forms of one model, what happens to a
// destination that exists, and where a stopped decompile's partial document goes.
//
// How to use it: build a ConversionJob per file (jobFor() picks the direction of a file given by
// itself), run refusePairs() over all jobs of one run and leave out those it names, then call
// convertFile() for each. Its outcome is a value: the status, the message for the user, where the
// output went and where the replaced bytes were kept; savedNote() says the last in words.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/bytes.hpp"
#include "format/dispatch.hpp"
#include "files/naming.hpp"
#include "format/outcome.hpp"
#include "format/progress_log.hpp"

namespace gmf {

class Workers;

enum class Form { Binary, Document, Utf16Text, Other };

// From the first bytes of a file: "GMI" a binary, "GMA" (after a UTF-8 byte order mark) a document.
Form formOf(std::string_view head);

// Why path cannot be read, or empty when it is a file that opens: "X: no such file or folder",
// "X is a folder", "cannot read X: Permission denied".
std::string whyUnreadable(const std::filesystem::path& path);

// The first bytes of a readable file, enough for formOf().
std::string headOf(const std::filesystem::path& path);

// Why a file of this form cannot be converted in this direction ("X is a binary GMF file (it
// starts with "GMI"): decompile it"), or empty when it can. name is the file as the user knows it.
std::string formMismatch(const std::string& name, Form form, Direction direction);

struct ConversionJob {
  Direction direction = Direction::Decompile;
  std::filesystem::path source;
  std::filesystem::path destination;
};

// The job of a file given by itself, its destination beside it by the naming rule. The first bytes
// decide the direction when they say binary or document (big_txture.gmf starting with "GMI" is a
// binary), the name otherwise. nullopt with the reason in why when there is no job to do.
std::optional<ConversionJob> jobFor(const std::filesystem::path& source, std::string& why);

// For each job of one run, empty, or why it must not be converted: both forms of one model are
// among the sources (or one is another job's destination), so that one edit would be lost whichever
// ran last. Both jobs of such a pair are named.
std::vector<std::string> refusePairs(const std::vector<ConversionJob>& jobs);

enum class WhenExists {
  Replace,  // a file named by the user: the edit-compile cycle replaces its destination
  Keep,     // a folder run: what is there stays, unless asked to replace it
};

// What the work on one file is doing now; a decompile is checked by compiling its document back.
enum class ConvertPhase { Compiling, Decompiling, Checking };

struct ConvertSettings {
  WhenExists whenExists = WhenExists::Replace;
  bool backup = true;                              // keep replaced bytes as NAME.bak
  std::optional<std::filesystem::path> reference;  // compile: compare the output with this file
  std::optional<LengthRule> lengths;               // compile: overrides the document's *LENGTHS line
  Workers* workers = nullptr;                      // the run's threads, for the objects of a large file
  // Asked before a complete result replaces a file that holds other bytes; false keeps the file
  // (the outcome is then Kept). Not asked where nothing would change, nor for a partial document.
  std::function<bool()> confirmReplace = {};
};

// Told from time to time how many bytes of the phase's input are behind it (of `whole`), rising
// within a phase; a phase that completes ends with done == whole. Called on the converting thread,
// about once per megabyte at most, so that what it does costs the conversion nothing measurable.
using ConvertProgress = std::function<void(ConvertPhase phase, size_t done, size_t whole)>;

enum class ConvertStatus {
  Converted,  // written (or the destination already held these bytes)
  Kept,       // the destination exists and was left as it was
  Stopped,    // a decompile stopped: what was read before is in `written`
  Failed,     // nothing written
};

struct ConvertOutcome {
  ConvertStatus status = ConvertStatus::Failed;
  std::string message;            // the failure, the stop or the kept destination, for the user
  std::filesystem::path written;  // where the output went
  bool replaced = false;          // an existing file with other bytes was replaced
  std::filesystem::path backup;   // where the replaced bytes were kept, when they were
  std::string differences;        // "N Differences" of a compile with a reference
  size_t stopOffset = 0;          // of a stopped decompile: the 0-based byte,
  std::string stopChunk;          // the chunk it is in,
  std::string stopReason;         // and the reason
  std::vector<Warning> warnings;  // what will not come back as it was, with its line or byte
  std::vector<LeftOutBlock> leftOut;  // a compile's objects passed over
  LengthRule lengths = LengthRule::Game;  // the rule of the binary read or written
};

// "replaced arena.gmf (the old one is arena.gmf.bak)", or empty when no file was replaced.
std::string savedNote(const ConvertOutcome& outcome);

// NAME_txt.gmf -> NAME_txt.partial.gmf: the place of a stopped decompile's document when the
// destination holds one already.
std::filesystem::path partialName(const std::filesystem::path& document);

// Converts one file by the rules above; the progress log receives the converter's lines.
ConvertOutcome convertFile(const ConversionJob& job, const ConvertSettings& settings, ProgressLog& log,
                           const Kinds& kinds, const ConvertProgress& progress = {});

}  // namespace gmf
