// The walk goes down from the root one directory at a time, keeping beside
// each directory's path as a section will hold it its canonical path, which
// is the parent's with the name added (no link below the root is followed),
// so that the quarantine and the work directory are recognised however the
// configuration spells them without asking the system at every step.
#include "config/section_tree.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "util/text.h"

namespace dupsift {
namespace {

constexpr std::string_view kListName = "files.bbs";

bool is_list_name(std::string_view name) {
  return name.size() == kListName.size() && to_lower(name) == kListName;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The root as a section's directory holds it: without closing separators,
// though the root of the file system stays itself.
std::string without_closing_separator(std::string_view root) {
  size_t end = root.size();
  while (end > 1 && is_separator(root[end - 1])) --end;
  return std::string(root.substr(0, end));
}

std::string below(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!is_separator(path.back())) path += '/';
  path += name;
  return path;
}

// Whether the canonical path `path` is `place` or lies below it.
bool lies_within(std::string_view path, std::string_view place) {
  if (!path.starts_with(place)) return false;
  return path.size() == place.size() || place.back() == '/' || path[place.size()] == '/';
}

class TreeWalker {
 public:
  TreeWalker(platform::Env& env, std::vector<std::string> left_out, SectionTreeWalk* walk)
      : env_(env), left_out_(std::move(left_out)), walk_(*walk) {}

  bool left_out(std::string_view canonical) const {
    return std::any_of(left_out_.begin(), left_out_.end(),
                       [&](const std::string& place) { return lies_within(canonical, place); });
  }

  // Takes the directory's list, if it has one, and queues its
  // subdirectories. `kinds` are the names' kinds as the directory told
  // them: only a name it did not tell of costs a call to the system (an
  // archive directory holds thousands of files).
  void scan(const std::string& directory, const std::string& canonical,
            const std::vector<std::string>& names, const std::vector<platform::FileKind>& kinds) {
    bool listed = false;
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      // The platform reads a backslash as a separator: a path with this
      // name would lead somewhere else.
      if (name.find('\\') != std::string::npos) continue;
      const bool told = i < kinds.size() && kinds[i] != platform::FileKind::kMissing;
      // Most names are the archives, told of as files: their paths are not
      // needed.
      if (told && kinds[i] != platform::FileKind::kDirectory && (listed || !is_list_name(name))) {
        continue;
      }
      std::string path = below(directory, name);
      platform::FileKind kind = told ? kinds[i] : env_.file_kind(path);
      if (kind == platform::FileKind::kDirectory) {
        std::string inner = below(canonical, name);
        if (!left_out(inner)) pending_.emplace_back(std::move(path), std::move(inner));
        continue;
      }
      if (listed || !is_list_name(name)) continue;
      if (kind == platform::FileKind::kRegular ||
          (kind == platform::FileKind::kLink && env_.is_regular_file(path))) {
        FileSectionDefinition section;
        section.filesbbs_path = std::move(path);
        section.directory = directory;
        walk_.sections.push_back(std::move(section));
        listed = true;
      }
    }
  }

  void scan_pending() {
    std::vector<std::string> names;
    std::vector<platform::FileKind> kinds;
    while (!pending_.empty()) {
      auto [directory, canonical] = std::move(pending_.back());
      pending_.pop_back();
      // One that cannot be read holds no section that could be indexed.
      if (!env_.list_directory(directory, &names, nullptr, &kinds)) continue;
      scan(directory, canonical, names, kinds);
    }
  }

 private:
  platform::Env& env_;
  const std::vector<std::string> left_out_;
  SectionTreeWalk& walk_;
  // Directories still to be read: the path as held and the canonical path.
  std::vector<std::pair<std::string, std::string>> pending_;
};

}  // namespace

SectionTreeWalk find_file_sections(platform::Env& env, std::string_view root,
                                   const std::vector<std::string>& left_out) {
  SectionTreeWalk walk;
  const std::string directory = without_closing_separator(root);
  platform::FileKind kind = env.file_kind(directory);
  if (kind == platform::FileKind::kMissing) {
    walk.fault = SectionTreeFault::kRootMissing;
    return walk;
  }
  if (kind == platform::FileKind::kRegular || kind == platform::FileKind::kOther) {
    walk.fault = SectionTreeFault::kRootNotDirectory;
    return walk;
  }
  std::vector<std::string> names;
  std::vector<platform::FileKind> kinds;
  int error = 0;
  // The root itself may be a link: the configuration names it.
  if (!env.list_directory(directory, &names, &error, &kinds)) {
    walk.fault = error == ENOENT    ? SectionTreeFault::kRootMissing
                 : error == ENOTDIR ? SectionTreeFault::kRootNotDirectory
                                    : SectionTreeFault::kRootUnreadable;
    walk.error = error;
    return walk;
  }
  std::string canonical = env.canonical_path(directory, &error);
  if (canonical.empty()) {
    walk.fault = SectionTreeFault::kRootUnreadable;
    walk.error = error;
    return walk;
  }

  std::vector<std::string> places;
  for (const std::string& place : left_out) {
    if (place.empty()) continue;
    std::string canonical_place = env.canonical_path(place);
    if (!canonical_place.empty()) places.push_back(std::move(canonical_place));
  }
  TreeWalker walker(env, std::move(places), &walk);
  if (walker.left_out(canonical)) return walk;
  walker.scan(directory, canonical, names, kinds);
  walker.scan_pending();
  std::sort(walk.sections.begin(), walk.sections.end(),
            [](const FileSectionDefinition& a, const FileSectionDefinition& b) {
              return a.directory < b.directory;
            });
  return walk;
}

}  // namespace dupsift
