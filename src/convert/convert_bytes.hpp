// One file converted from bytes in memory to bytes in memory, by the same drivers, checks and words
// as convertFile: for a front end that has no files (the page in a browser). The direction follows
// the first bytes, as a file given by itself.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/safe_convert.hpp"

namespace gmf {

struct BytesOutcome {
  ConvertStatus status = ConvertStatus::Failed;  // Converted, Stopped (a partial document) or Failed
  Direction direction = Direction::Decompile;
  std::string name;    // the output's file name by the naming rule (box.gmf <-> box_txt.gmf)
  std::string output;  // the document or the binary; for Stopped, what was read before the stop
  // What the command line says of the same file given by itself, in its words: each warning as
  // "name: warning: ..." or "name:12: warning: ...", then the failure or the stop, or the objects
  // left out.
  std::vector<std::string> messages;
};

// name is the file as the user knows it (messages start with it); data its bytes.
BytesOutcome convertBytes(const std::string& name, std::string_view data, Workers* workers, const Kinds& kinds,
                          const ConvertProgress& progress = {});

}  // namespace gmf
