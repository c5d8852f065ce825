// Case-insensitive path resolution with a per-run directory cache.
//
// A path that exists as written costs one stat. Otherwise the path is walked
// one component at a time; a component that does not exist as written is
// looked up in its directory's cached listing, keyed by the name folded to
// lower case. The listing of a directory is read once per run; files that
// the program itself creates, deletes or renames are entered into or taken
// out of the cached listing, so the cache stays true.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/paths_internal.h"
#include "platform/platform.h"

namespace dupsift::platform {
namespace {

std::string fold_lower(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

bool exists(const std::string& native) {
  struct stat st;
  return ::stat(native.c_str(), &st) == 0;
}

}  // namespace

const DirectoryCache::Listing& DirectoryCache::listing_of(const std::string& directory) {
  auto it = listings_.find(directory);
  if (it != listings_.end()) return it->second;
  Listing listing;
  ++reads_;
  if (DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str())) {
    while (struct dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      listing.by_folded_name[fold_lower(name)].insert(name);
    }
    ::closedir(dir);
  }
  return listings_.emplace(directory, std::move(listing)).first->second;
}

namespace {

// Splits a native path into its directory (as the cache keys it) and name.
void split_native(const std::string& native, std::string* directory, std::string* name) {
  size_t slash = native.find_last_of('/');
  if (slash == std::string::npos) {
    directory->clear();
    *name = native;
  } else {
    *directory = slash == 0 ? "/" : native.substr(0, slash);
    *name = native.substr(slash + 1);
  }
}

}  // namespace

std::string to_native(std::string_view path) {
  std::string native(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

// Resolves from the end: a path that exists as written costs one stat, a
// missing file in an existing directory two and a lookup in the cached
// listing of that directory.
std::string DirectoryCache::resolve_native(const std::string& native) {
  if (native.empty() || exists(native)) return native;
  size_t slash = native.find_last_of('/');
  std::string written_parent;
  std::string parent;
  if (slash == std::string::npos) {
    written_parent = parent = "";
  } else if (slash == 0) {
    written_parent = parent = "/";
  } else {
    written_parent = native.substr(0, slash);
    parent = resolve_native(written_parent);
  }
  std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
  std::string prefix = parent.empty() ? "" : parent == "/" ? "/" : parent + "/";
  if (name.empty() || name == "." || name == "..") return prefix + name;
  std::string candidate = prefix + name;
  if (parent != written_parent && exists(candidate)) return candidate;
  const Listing& listing = listing_of(parent);
  auto it = listing.by_folded_name.find(fold_lower(name));
  if (it == listing.by_folded_name.end() || it->second.empty()) return candidate;
  return prefix + *it->second.begin();
}

std::string shown_path(Env& env, std::string_view path) { return env.resolve(path); }

std::string DirectoryCache::resolve(std::string_view path) {
  std::string native = to_native(path);
  // The common case, a path that exists as written, needs no listing.
  if (native.empty() || exists(native)) return native;
  std::lock_guard<std::mutex> lock(mutex_);
  return resolve_native(native);
}

std::vector<std::string> DirectoryCache::case_variants(std::string_view path) {
  std::string native = to_native(path);
  std::string directory, name;
  split_native(native, &directory, &name);
  std::lock_guard<std::mutex> lock(mutex_);
  std::string parent =
      directory.empty() || directory == "/" ? directory : resolve_native(directory);
  const Listing& listing = listing_of(parent);
  auto it = listing.by_folded_name.find(fold_lower(name));
  if (it == listing.by_folded_name.end()) return {};
  return std::vector<std::string>(it->second.begin(), it->second.end());
}

void DirectoryCache::note_created(const std::string& native) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string directory, name;
  split_native(native, &directory, &name);
  auto it = listings_.find(directory);
  if (it != listings_.end()) it->second.by_folded_name[fold_lower(name)].insert(name);
}

void DirectoryCache::note_removed(const std::string& native) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string directory, name;
  split_native(native, &directory, &name);
  auto it = listings_.find(directory);
  if (it == listings_.end()) return;
  auto entry = it->second.by_folded_name.find(fold_lower(name));
  if (entry != it->second.by_folded_name.end()) entry->second.erase(name);
}

}  // namespace dupsift::platform
