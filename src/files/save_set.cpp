/*
 * Opens SaveFiles as a group and commits them last to first, with committed_ matching files_ by
 * index.
 */
#include "files/save_set.hpp"

namespace gmf {

namespace fs = std::filesystem;

SaveFile* SaveSet::open(const fs::path& destination) {
  auto file = std::make_unique<SaveFile>(destination, options_);
  if (std::string why = file->open(); !why.empty()) {
    failed_ = destination;
    why_ = std::move(why);
    return nullptr;
  }
  files_.emplace_back(destination, std::move(file));
  committed_.push_back(false);
  return files_.back().second.get();
}

bool SaveSet::commit() {
  for (size_t i = files_.size(); i-- > 0;) {
    if (std::string why = files_[i].second->commit(); !why.empty()) {
      failed_ = files_[i].first;
      why_ = std::move(why);
      // With three files, a failure at index 1 leaves 2 committed and 0 untried.
      return false;
    }
    // Also set when the file was unchanged or declined: commit() returns empty then too, and
    // result() tells which.
    committed_[i] = true;
  }
  return true;
}

std::vector<SaveSet::Saved> SaveSet::saved() const {
  std::vector<Saved> out;
  for (size_t i = 0; i < files_.size(); ++i) {
    if (committed_[i]) out.push_back({files_[i].first, files_[i].second->result()});
  }
  return out;
}

}  // namespace gmf
