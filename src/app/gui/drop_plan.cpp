/*
 * Turns the files and folders of a drop into a list of conversions and imports in path order, with
 * each file listed once. Folders are searched to any depth for files to convert, while files named
 * directly are always listed, with a reason in skip if they cannot be done. Items that conflict
 * with each other are then refused together, so the caller can run the rest in order.
 */
#include "app/gui/drop_plan.hpp"

#include <map>

#include "files/paths.hpp"
#include "import/save_import.hpp"

namespace gmf::gui {

namespace fs = std::filesystem;

namespace {

bool isDocumentName(const fs::path& p) {
  const std::string name = p.filename().string();
  constexpr std::string_view tail = "_txt.gmf";
  // The name must be longer than the tail: "a_txt.gmf" is a document, "_txt.gmf" alone is not.
  return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::vector<DropItem> planDrop(const std::vector<fs::path>& dropped) {
  std::map<fs::path, bool> sources;  // path -> found in a folder
  for (const fs::path& given : dropped) {
    std::error_code ec;
    const fs::path p = fs::absolute(given, ec).lexically_normal();
    if (!fs::is_directory(p, ec)) {
      sources[p] = false;  // named directly counts over found in a folder
      continue;
    }
    for (auto it = fs::recursive_directory_iterator(p, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // The name is tested first, so a document's head need not be read. emplace leaves an
      // existing entry alone, so a file also named directly stays false whichever came first.
      if (it->is_regular_file(ec) && (isDocumentName(it->path()) || formOf(headOf(it->path())) == Form::Binary))
        sources.emplace(it->path(), true);
    }
  }

  std::vector<DropItem> items;
  items.reserve(sources.size());
  std::vector<ConversionJob> jobs;
  // Items without a job leave gaps, so this maps a job's index back to its item.
  std::vector<size_t> itemOfJob;
  for (const auto& [path, fromFolder] : sources) {
    DropItem item;
    item.fromFolder = fromFolder;
    item.job.source = path;
    if (!fromFolder && gltfimport::isToImport(path)) {
      item.import = true;
      item.job.destination = gltfimport::importedName(path);
    } else if (const auto job = jobFor(path, item.skip)) {
      item.job = *job;
      itemOfJob.push_back(items.size());
      jobs.push_back(*job);
    }
    items.push_back(std::move(item));
  }
  const std::vector<std::string> refused = refusePairs(jobs);
  for (size_t i = 0; i < jobs.size(); ++i)
    if (!refused[i].empty()) items[itemOfJob[i]].skip = refused[i];
  // An import whose NAME.gmf another file of the drop makes or reads too: which one is meant cannot
  // be told, and neither is done.
  std::vector<std::string> clash(items.size());
  // Clashes are collected apart from skip, so that an item refused in this pass still counts
  // against the others.
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].import || !items[i].skip.empty()) continue;
    for (size_t k = 0; k < items.size(); ++k) {
      const DropItem& other = items[k];
      if (k == i || !other.skip.empty()) continue;
      if (other.job.destination != items[i].job.destination && other.job.source != items[i].job.destination) continue;
      clash[i] = displayPath(items[i].job.source) + ": " + displayPath(other.job.source) + " is " +
                 displayPath(items[i].job.destination) + " or makes it too; drop one of them";
      clash[k] = displayPath(other.job.source) + ": " + displayPath(items[i].job.source) + " makes " +
                 displayPath(items[i].job.destination) + " too; drop one of them";
    }
  }
  for (size_t i = 0; i < items.size(); ++i)
    if (!clash[i].empty()) items[i].skip = clash[i];
  return items;
}

}  // namespace gmf::gui
