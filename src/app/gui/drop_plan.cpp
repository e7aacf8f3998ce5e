#include "app/gui/drop_plan.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "core/paths.hpp"

namespace gmf::gui {

namespace fs = std::filesystem;

namespace {

bool startsWithMagic(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  char head[3] = {};
  return in.read(head, 3) && std::string_view(head, 3) == "GMI";
}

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
    const fs::path p = fs::absolute(given, ec).lexically_normal();
    if (fs::is_directory(p, ec)) {
      for (auto it = fs::recursive_directory_iterator(p, fs::directory_options::skip_permission_denied, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        if (isDocumentName(it->path()) || startsWithMagic(it->path())) sources.emplace(it->path(), true);
      }
    } else {
      sources[p] = false;  // named directly counts over found in a folder
    }
  }

  std::vector<DropItem> items;
  items.reserve(sources.size());
  for (const auto& [path, fromFolder] : sources) {
    DropItem item;
    item.source = path;
    item.fromFolder = fromFolder;
    if (const auto job = batchJobFor(path)) {
      item.direction = job->direction;
      item.destination = job->destination;
    } else {
      item.skip = "cannot tell the direction: the file name holds neither \"_txt\" nor \".gmf\"";
    }
    items.push_back(std::move(item));
  }

  std::map<fs::path, size_t> destinations;
  for (size_t i = 0; i < items.size(); ++i) {
    DropItem& item = items[i];
    if (!item.skip.empty()) continue;
    std::error_code ec;
    if (item.fromFolder && fs::exists(item.destination, ec)) {
      item.skip = displayPath(item.destination.filename()) + " is already there; kept";
    } else if (sources.count(item.destination)) {
      item.skip = "its other form " + displayPath(item.destination.filename()) + " is in the drop too; neither is converted";
    } else if (const auto [it, fresh] = destinations.emplace(item.destination, i); !fresh) {
      item.skip = "its destination " + displayPath(item.destination.filename()) + " is also that of " +
                  displayPath(items[it->second].source.filename()) + "; not converted";
    }
  }
  return items;
}

}  // namespace gmf::gui
