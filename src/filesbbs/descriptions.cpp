/*
 * Answers description requests from a table per list, built on the first request for its path and
 * kept in lists_ for the life of the lookup. Both lookup() and find() go through listed(), and
 * differ in how they tell the caller that there is no text.
 */
#include "filesbbs/descriptions.h"

#include "filesbbs/files_bbs.h"
#include "log/log.h"
#include "util/text.h"

namespace dupsift {

const DescriptionLookup::ListedDescriptions& DescriptionLookup::listed(const std::string& path) {
  // A null pointer marks a path not asked for yet. After a failed open the entry is non-null with
  // opened false, so the file is not tried again.
  std::unique_ptr<ListedDescriptions>& listed = lists_[path];
  if (listed) return *listed;
  listed = std::make_unique<ListedDescriptions>();
  std::unique_ptr<platform::File> list = env_.open_file(path, platform::OpenMode::kRead);
  if (!list) return *listed;
  listed->opened = true;
  std::string line;
  while (list->read_line(&line, kLinePiece)) {
    if (!is_entry_line(line)) continue;
    FirstEntry entry;
    entry.description = entry_description(line, &entry.anything_follows);
    if (entry.description.size() > kDescriptionCapacity) {
      entry.description.resize(kDescriptionCapacity);
    }
    // Only the first entry line of a name counts.
    listed->first_entries.emplace(entry_name(line), std::move(entry));
  }
  return *listed;
}

bool DescriptionLookup::lookup(const std::string& filesbbs_path, const std::string& name,
                               std::string* text) {
  *text = "???";
  const ListedDescriptions& list = listed(filesbbs_path);
  if (!list.opened) {
    report_unopened(filesbbs_path);
    return false;
  }
  auto found = list.first_entries.find(name);
  if (found == list.first_entries.end()) return true;
  if (!found->second.anything_follows) return false;
  *text = found->second.description;
  return true;
}

const std::string* DescriptionLookup::find(const std::string& filesbbs_path,
                                           const std::string& name) {
  const ListedDescriptions& list = listed(filesbbs_path);
  if (!list.opened) {
    report_unopened(filesbbs_path);
    return nullptr;
  }
  auto found = list.first_entries.find(name);
  if (found == list.first_entries.end() || !found->second.anything_follows) return nullptr;
  // Points into a table that is not changed once filled, so it stays valid while this object
  // lives.
  return &found->second.description;
}

void DescriptionLookup::report_unopened(const std::string& filesbbs_path) {
  log_message(kToScreen, kError, "Could not open FILES.BBS file '%s'",
              platform::shown_path(env_, filesbbs_path).c_str());
}

}  // namespace dupsift
