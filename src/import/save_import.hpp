// One glTF imported onto disk by the rules every front end keeps: the game's file (or its document,
// for a destination whose name holds "_txt") and its bitmaps in the destination's maps/ folder, put
// in place together once all of them are made, or nothing; what exists kept or replaced with a backup.
//
// How to use it: importedName() gives the destination beside the source; saveImport() does the rest
// and returns its outcome as a value. The imports of one run share a MapsClaims, so that two of them
// never put different pixels into one bitmap file, whichever ran last.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "import/gltf_import.hpp"

namespace gmf {
class Workers;
}

namespace gmf::gltfimport {

// NAME.glb (or .gltf) -> NAME.gmf beside it.
std::filesystem::path importedName(const std::filesystem::path& source);
// Whether a destination takes the document rather than the binary: its file name holds "_txt".
bool takesDocument(const std::filesystem::path& destination);
bool isGltfName(const std::filesystem::path& path);  // *.glb, *.gltf (in any case)
// Whether a file given without a subcommand is one to import: its first bytes say glTF
// (looksLikeGltf), whatever its name, or it is named *.glb or *.gltf and its first bytes are no
// GMF file's (whose first bytes decide). A file that cannot be read is none.
bool isToImport(const std::filesystem::path& path);

// Why the file is no glTF to import (naming it as the user knows it), or empty. By its first bytes:
// a GMF file is told apart, and a file that starts as JSON is left to the import to judge.
std::string notAGltf(const std::string& name, const std::filesystem::path& source);

// The bitmap files of one run's imports, and which import put its pixels in each.
class MapsClaims {
 public:
  struct Claim {
    std::filesystem::path source;
    Bitmap pixels;
  };
  // Held while an import looks at maps/ and puts its files in place: one import at a time.
  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }
  // With the lock held.
  const Claim* find(const std::filesystem::path& file) const;
  void add(const std::filesystem::path& file, const std::filesystem::path& source, const Bitmap& pixels);

 private:
  std::mutex mutex_;
  std::map<std::filesystem::path, Claim> claims_;
};

struct SaveSettings {
  bool keepExisting = false;  // a folder run: an existing destination (or bitmap) stays as it is
  bool backup = true;         // a replaced file is kept as NAME.bak
  Workers* workers = nullptr;
  MapsClaims* claims = nullptr;  // shared by the imports of one run; none for a single import
  bool allowOutside = false;     // files the glTF names outside its folder's tree are read too
  // The user named the game's file (-o): a link there is followed, as they meant it. A name made from
  // the glTF's (beside it, or mirrored into a folder) is the glTF's choice, and a link there is refused.
  bool destinationNamed = false;
  // Told from time to time how far the compile of the document has come (done of whole bytes).
  std::function<void(size_t done, size_t whole)> compiling = {};
};

enum class SaveStatus { Imported, Kept, Failed };

struct ReplacedFile {
  std::filesystem::path file;
  std::filesystem::path backup;  // empty when none was kept
};

struct SaveOutcome {
  SaveStatus status = SaveStatus::Failed;
  std::string message;                // the failure, or the destination that was kept
  std::vector<std::string> warnings;  // what did not come along as it was, each naming its file
  std::vector<std::string> log;       // the compile's progress lines and what became of each bitmap
  std::vector<ReplacedFile> replaced; // files that held other bytes, with their backups
};

SaveOutcome saveImport(const std::filesystem::path& source, const std::filesystem::path& destination,
                       const SaveSettings& settings);

// One glTF imported with no file system (the page in a browser): the glTF is `bytes`, named
// `source`; the files it names are among `files`, by the same rules as on disk (its folder and
// below, none outside it unless settings.allowOutside). What saveImport would put in place comes
// back instead: the game's file (its document for a name with "_txt") as importedName(source), and
// the bitmaps for maps/ beside it, except those that `files` holds with the same pixels already.
// The same bytes and words as saveImport into an empty folder that holds `files`; settings'
// keepExisting, backup, claims and destinationNamed do not apply. The glTF's bytes are let go of once
// they are read (pass them with std::move to have their memory back while the game's file is made).
struct BytesImport {
  SaveStatus status = SaveStatus::Failed;  // Imported or Failed
  std::string message;                     // the failure
  std::vector<std::string> warnings;
  std::vector<std::string> log;
  std::string name;   // the game's file: importedName(source)
  std::string bytes;
  std::vector<std::pair<std::string, std::string>> bitmaps;  // "box/maps/floor.bmp" and its bytes
};
BytesImport importBytes(const std::filesystem::path& source, std::string bytes, const NamedBytes& files,
                        const SaveSettings& settings);

// The game's file of one glTF, made in memory (for standard output); its bitmaps are not written.
struct MadeImport {
  bool ok = false;
  std::string error;
  std::vector<std::string> warnings;
  std::vector<std::string> log;
  std::string bytes;
  size_t bitmaps = 0;  // how many the model uses
};
MadeImport makeImport(const std::filesystem::path& source, Workers* workers, bool allowOutside = false);

// A glTF dropped on the program (either one's one-file mode): imported into importedName(source),
// what exists replaced with a .bak, and the message to show for it: where it went, each replaced
// file with its backup and each warning; or why nothing was written.
struct DroppedImport {
  bool ok = false;
  std::string message;
};
inline constexpr std::string_view kImportedMessage = "Imported into ";
DroppedImport importDropped(const std::filesystem::path& source, Workers* workers);

}  // namespace gmf::gltfimport
