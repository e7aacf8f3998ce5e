/*
 * Turns the dropped paths into one sorted list of conversion items in two passes. The first
 * collects every candidate file into a map keyed by path, so duplicates fall away; the second asks
 * for a job per path and then lets the shared rules refuse jobs that clash.
 */
#include "app/gui/drop_plan.hpp"

#include <map>

namespace gmf::gui {

namespace fs = std::filesystem;

namespace {

bool isDocumentName(const fs::path& p) {
  const std::string name = p.filename().string();
  constexpr std::string_view tail = "_txt.gmf";
  return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::vector<DropItem> planDrop(const std::vector<fs::path>& dropped) {
  std::map<fs::path, bool> sources;  // path -> found in a folder
  for (const fs::path& given : dropped) {
    std::error_code ec;
    // Normalized as text, so a/../box.gmf and box.gmf share one key.
    const fs::path p = fs::absolute(given, ec).lexically_normal();
    if (!fs::is_directory(p, ec)) {
      sources[p] = false;  // named directly counts over found in a folder
      continue;
    }
    for (auto it = fs::recursive_directory_iterator(p, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // emplace leaves an existing entry alone, so a file already named directly keeps false.
      if (it->is_regular_file(ec) && (isDocumentName(it->path()) || formOf(headOf(it->path())) == Form::Binary))
        sources.emplace(it->path(), true);
    }
  }

  std::vector<DropItem> items;
  items.reserve(sources.size());
  std::vector<ConversionJob> jobs;
  // Jobs are fewer than items when a path gets no job: if the second of three has none, jobs 0 and
  // 1 belong to items 0 and 2.
  std::vector<size_t> itemOfJob;
  for (const auto& [path, fromFolder] : sources) {
    DropItem item;
    item.fromFolder = fromFolder;
    item.job.source = path;
    if (const auto job = jobFor(path, item.skip)) {
      item.job = *job;
      itemOfJob.push_back(items.size());
      jobs.push_back(*job);
    }
    items.push_back(std::move(item));
  }
  const std::vector<std::string> refused = refusePairs(jobs);
  for (size_t i = 0; i < jobs.size(); ++i)
    if (!refused[i].empty()) items[itemOfJob[i]].skip = refused[i];
  return items;
}

}  // namespace gmf::gui
