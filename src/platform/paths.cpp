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

std::vector<std::string> DirectoryCache::Listing::variants(const std::string& folded) const {
  auto first = std::lower_bound(names.begin(), names.end(), folded,
                                [](const std::pair<std::string, std::string>& entry,
                                   const std::string& key) { return entry.first < key; });
  std::vector<std::string> found;
  for (auto it = first; it != names.end() && it->first == folded; ++it) found.push_back(it->second);
  return found;
}

void DirectoryCache::Listing::insert(const std::string& folded, const std::string& name) {
  std::pair<std::string, std::string> entry(folded, name);
  auto at = std::lower_bound(names.begin(), names.end(), entry);
  if (at == names.end() || *at != entry) names.insert(at, std::move(entry));
}

void DirectoryCache::Listing::erase(const std::string& folded, const std::string& name) {
  std::pair<std::string, std::string> entry(folded, name);
  auto at = std::lower_bound(names.begin(), names.end(), entry);
  if (at != names.end() && *at == entry) names.erase(at);
}

DirectoryCache::Listing DirectoryCache::read_listing(const std::string& directory) {
  Listing listing;
  if (DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str())) {
    while (struct dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      listing.names.emplace_back(fold_lower(name), std::move(name));
    }
    ::closedir(dir);
  }
  std::sort(listing.names.begin(), listing.names.end());
  return listing;
}

const DirectoryCache::Listing& DirectoryCache::listing_of(const std::string& directory) {
  auto it = listings_.find(directory);
  if (it != listings_.end()) return *it->second;
  ++reads_;
  changes.fetch_add(1);
  return *listings_.emplace(directory, std::make_shared<const Listing>(read_listing(directory)))
              .first->second;
}

std::atomic<uint64_t> DirectoryCache::changes{0};

DirectoryCache::DirectoryCache() { changes.fetch_add(1); }

DirectoryCache::~DirectoryCache() { changes.fetch_add(1); }

void DirectoryCache::clear() {
  std::unique_lock lock(mutex_);
  listings_.clear();
  changes.fetch_add(1);
}

// Replaces the kept listing of `directory` (if any) by a changed copy: a
// listing once kept is never changed, since other threads may read it.
template <typename Change>
void DirectoryCache::change_listing(const std::string& directory, Change change) {
  std::unique_lock lock(mutex_);
  auto it = listings_.find(directory);
  if (it == listings_.end()) return;
  auto changed = std::make_shared<Listing>(*it->second);
  change(*changed);
  it->second = std::move(changed);
  changes.fetch_add(1);
}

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
  std::vector<std::string> variants = listing.variants(fold_lower(name));
  if (variants.empty()) return candidate;
  return prefix + variants.front();
}

std::string shown_path(Env& env, std::string_view path) { return env.resolve(path); }

std::string DirectoryCache::resolve(std::string_view path) {
  std::string native = to_native(path);
  // The common case, a path that exists as written, needs no listing.
  if (native.empty() || exists(native)) return native;
  std::unique_lock lock(mutex_);
  return resolve_native(native);
}

std::vector<std::string> DirectoryCache::case_variants(std::string_view path) {
  std::string native = to_native(path);
  std::string directory, name;
  split_native(native, &directory, &name);
  std::string folded = fold_lower(name);
  // Each thread keeps the listing it asked for last, while no kept listing
  // of any cache has changed: the builtin reads of a BUILD ask for every
  // name of a directory on many threads, and then take no lock at all.
  struct LastListing {
    const DirectoryCache* cache = nullptr;
    uint64_t changes = 0;
    std::string directory;
    std::shared_ptr<const Listing> listing;
  };
  thread_local LastListing last;
  uint64_t now = changes.load();
  if (last.cache == this && last.changes == now && last.directory == directory) {
    return last.listing->variants(folded);
  }
  auto remember = [&](const std::shared_ptr<const Listing>& listing) {
    last = LastListing{this, now, directory, listing};
    return listing->variants(folded);
  };
  // A directory whose listing is kept was found as written: asking for each
  // name of a large directory costs no call to the system.
  {
    std::shared_lock lock(mutex_);
    auto kept = listings_.find(directory);
    if (kept != listings_.end()) return remember(kept->second);
  }
  std::string parent;
  {
    std::unique_lock lock(mutex_);
    parent = directory.empty() || directory == "/" ? directory : resolve_native(directory);
    auto kept = listings_.find(parent);
    if (kept != listings_.end()) return kept->second->variants(folded);
  }
  // The directory is read without the lock, so that the threads asking for
  // names of other directories need not wait for it; two threads that want
  // it at once may both read it, and the first keeps its listing.
  auto fresh = std::make_shared<const Listing>(read_listing(parent));
  std::unique_lock lock(mutex_);
  auto [kept, inserted] = listings_.emplace(parent, std::move(fresh));
  if (inserted) {
    ++reads_;
    changes.fetch_add(1);
  }
  return kept->second->variants(folded);
}

void DirectoryCache::note_created(const std::string& native) {
  std::string directory, name;
  split_native(native, &directory, &name);
  change_listing(directory, [&](Listing& listing) { listing.insert(fold_lower(name), name); });
}

void DirectoryCache::note_removed(const std::string& native) {
  std::string directory, name;
  split_native(native, &directory, &name);
  change_listing(directory, [&](Listing& listing) { listing.erase(fold_lower(name), name); });
}

}  // namespace dupsift::platform
