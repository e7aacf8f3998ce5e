// Turning the command line's paths into the sorted list of files to work on, and the destination of
// each: beside its source by the naming rule, or in the tree under an output folder.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gmf::cli {

namespace fs = std::filesystem;

enum class Select {
  Binaries,   // files that start with "GMI" (but not the backups, NAME.bak)
  Documents,  // files named *_txt.gmf
  Verify,     // binaries, and documents with their binary twin beside them
  ByName,     // files named directly only; the name decides the direction
  Gltf,       // *.glb and *.gltf files (but not the backups)
};

struct Source {
  fs::path path;
  fs::path root;  // the folder argument it was found under; empty for a file named directly
  // Under an output folder the tree keeps the folder argument's own name (Arenas/...), so that the
  // trees of several folders stay apart and each can be copied back where it came from.
  bool keepsRootName = false;
};

struct Inputs {
  std::vector<Source> files;  // sorted by path, each once
  std::vector<std::string> failures;  // folders below a folder argument that cannot be read, with why
  bool fromFolder = false;    // some argument was a folder
  std::string usageError;     // a folder without -r, or nothing to work on
};

Inputs collectInputs(const std::vector<fs::path>& args, bool recursive, Select select);

bool startsWithMagic(const fs::path& p, std::string_view magic);
bool isDocumentName(const fs::path& p);  // *_txt.gmf

// The destination of `src` under the output folder: the tree below a folder argument is mirrored
// (under the folder's own name when the run has several folder arguments), a file named directly
// lands at the top.
fs::path mirroredDestination(const Source& src, const fs::path& outFolder, const fs::path& besideName);

// How a run takes -o: as the folder that receives the tree (several files, an existing folder, or a
// name ending in a slash) or as the one file to write. `fileName` tells a name meant as a file even
// before it exists (export's OUT.glb). error holds the usage error when neither fits.
struct OutputTarget {
  bool folder = false;
  std::string error;
};
OutputTarget outputTarget(const fs::path& out, bool several, bool (*fileName)(const fs::path&) = nullptr);

// The destinations of one run, so that no two of its files write the same one.
class Destinations {
 public:
  // Empty when destination is still free; otherwise "SRC: the destination DST is also that of
  // OTHER; not <verb>".
  std::string claim(const fs::path& source, const fs::path& destination, std::string_view verb);

 private:
  std::map<fs::path, fs::path> taken_;  // normalised destination -> its source
};

// Creates the folder a destination under an output folder goes into: empty, or the failure.
std::string makeFolderFor(const fs::path& destination);

}  // namespace gmf::cli
