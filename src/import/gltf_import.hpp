// glTF 2.0 (from Blender, or any tool) back into the game's form: the model the glTF describes, as
// the document written through the record declarations, and the bitmaps its materials use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/named_bytes.hpp"
#include "import/bitmap.hpp"

namespace gmf {
class Workers;
}

namespace gmf::gltfimport {

struct ImportOptions {
  Workers* workers = nullptr;  // the run's threads; one thread without
  // When set, the document is handed on in blocks as it is written (ImportResult::document stays
  // empty): a large model's document is never held whole. Blocks handed on before a failure are
  // of no use; the caller writes nothing unless the result is ok.
  std::function<void(std::string_view)> document;
  // Files the glTF names outside its folder's tree are read too (gmfkit import --allow-outside).
  bool allowOutside = false;
  // When files is set, the glTF is gltfBytes and the files it names are among files (by memoryName),
  // read by the same rules as on disk; source is the glTF's name among them.
  const MemoryFiles* files = nullptr;
  std::string_view gltfBytes;
  // Told once the glTF and its files are read (the model is made from what was read), so that
  // their bytes can be let go of.
  std::function<void()> read;
  // When set (with document), told the document's size before its first block: the document is
  // then written twice, the first time only to be measured, so that room for it can be made once
  // (memory that holds it whole is not copied at each step of its growth).
  std::function<void(size_t)> documentSize;
};

struct ImportResult {
  bool ok = false;
  std::string error;  // why nothing can be made, naming the node, mesh or material at fault
  std::vector<std::string> warnings;
  std::string document;  // the ASCII document, as the decompile writes one; compiles to the game's file
  std::vector<Bitmap> bitmaps;
};

// Reads a .glb or .gltf (its buffers and images beside it).
ImportResult importFile(const std::filesystem::path& source, const ImportOptions& options);

// Whether a file's first bytes say glTF: "glTF" (binary), or a JSON object with an "asset" member.
bool looksLikeGltf(std::string_view firstBytes);

}  // namespace gmf::gltfimport
