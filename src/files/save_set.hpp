// Several files that make one result (a model and the bitmaps it names): each is opened before any is
// put in place, and the one that names the others goes in last, so that a destination that cannot be
// written leaves every old file as it was.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files/save_file.hpp"

namespace gmf {

class SaveSet {
 public:
  explicit SaveSet(SaveOptions options) : options_(std::move(options)) {}

  // The file's SaveFile, opened; nullptr when it cannot be written (failed() and why() say which and
  // why). Files are put in place in the reverse order of their opening: open the one that names the
  // others first.
  SaveFile* open(const std::filesystem::path& destination);
  // Puts every file in place; false on the first that cannot be (the later ones are dropped).
  bool commit();

  const std::filesystem::path& failed() const { return failed_; }
  const std::string& why() const { return why_; }

  struct Saved {
    std::filesystem::path file;
    SaveResult result;
  };
  // After commit(): each file put in place, in the order of opening.
  std::vector<Saved> saved() const;

 private:
  SaveOptions options_;
  std::vector<std::pair<std::filesystem::path, std::unique_ptr<SaveFile>>> files_;
  std::vector<bool> committed_;
  std::filesystem::path failed_;
  std::string why_;
};

}  // namespace gmf
