/*
 * Works out the path of a file itself, finds it a free name below the quarantine directory and
 * moves files by rename, or by copy and delete. What own_path returns is the input of
 * quarantine_place, whose result can then serve as the `to` of move_file. No state is kept between
 * calls: all is read from the disk through Env, so a name found free is not reserved.
 */
#include "purge/file_move.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

namespace dupsift {

// Only the directory is made canonical, as doing so with the whole path would follow a link at its
// end. For a link `a.zip` in `/bbs/new`, itself a link to `/bbs/files`, the result is
// `/bbs/files/a.zip`.
std::string own_path(platform::Env& env, const std::string& path) {
  std::string directory, name;
  platform::split_native(env.resolve(path), &directory, &name);
  std::string canonical = env.canonical_path(directory.empty() ? "." : directory);
  if (canonical.empty()) return "";
  return canonical == "/" ? "/" + name : canonical + "/" + name;
}

std::string own_or_written_path(platform::Env& env, const std::string& path) {
  std::string own = own_path(env, path);
  return own.empty() ? platform::to_native(path) : own;
}

std::string quarantine_place(platform::Env& env, const std::string& quarantine_directory,
                             const std::string& own) {
  std::string parent, name;
  platform::split_native(own, &parent, &name);
  std::string target = platform::to_native(quarantine_directory);
  (void)env.make_directory(target);
  // Empty components are skipped: for `/q` and a parent of `/bbs/new`, the first slash adds
  // nothing, then `/q/bbs` and `/q/bbs/new` are made in turn. The results are ignored, as a
  // directory may exist already.
  for (size_t at = 0; at < parent.size();) {
    size_t end = parent.find('/', at);
    if (end == std::string::npos) end = parent.size();
    if (end > at) {
      target += '/';
      target.append(parent, at, end - at);
      (void)env.make_directory(target);
    }
    at = end + 1;
  }
  std::string base = target + '/' + name;
  target = base;
  for (int n = 1; env.file_kind(target) != platform::FileKind::kMissing; ++n) {
    target = base + "." + std::to_string(n);
  }
  return target;
}

bool move_file(platform::Env& env, const std::string& from, const std::string& to, int* error) {
  if (env.rename_file(from, to, error)) return true;
  // Only a rename across file systems goes on to the copy. `error` must not be null, as it is read
  // here.
  if (*error != EXDEV) return false;
  // The copy is made under a name beside `to` that no report shows (it
  // begins with a dot) and takes its name once it is whole, so that a run
  // killed while it copies leaves no part of a file under the file's name;
  // one left by such a run goes first.
  const std::string part = partial_copy_path(to);
  (void)env.remove_file(part);
  if (env.file_kind(from) == platform::FileKind::kLink) {
    std::string held = env.read_symbolic_link(from, error);
    if (held.empty() || !env.make_symbolic_link(held, part, error)) return false;
  } else {
    if (!platform::copy_file_synced(env, from, part, error)) return false;
    // Owner and mode first: a change of owner may clear what the dates
    // keep in the file's attributes.
    (void)env.copy_owner_and_mode(from, part);
    // Dates that cannot be set do not stop the move, and their error stays out of *error.
    int dates_error = 0;
    (void)env.copy_file_times(from, part, &dates_error);
  }
  if (!env.rename_file(part, to, error)) {
    int kept = *error;
    (void)env.remove_file(part);
    *error = kept;
    return false;
  }
  // The source goes last, once the copy has its final name; if it cannot go, the copy is taken
  // back.
  if (!env.remove_file(from, error)) {
    int kept = *error;
    (void)env.remove_file(to);
    *error = kept;
    return false;
  }
  return true;
}

std::string partial_copy_path(const std::string& to) {
  std::string directory, name;
  platform::split_native(to, &directory, &name);
  return (directory.empty() ? "" : directory + "/") + "." + name + ".part";
}

bool holds_the_same(platform::Env& env, const std::string& a, const std::string& b) {
  platform::FileKind kind = env.file_kind(a);
  if (kind != env.file_kind(b)) return false;
  if (kind == platform::FileKind::kLink) {
    std::string held = env.read_symbolic_link(a);
    return !held.empty() && held == env.read_symbolic_link(b);
  }
  if (kind != platform::FileKind::kRegular) return false;
  std::unique_ptr<platform::File> one = env.open_file(a, platform::OpenMode::kRead);
  std::unique_ptr<platform::File> other = env.open_file(b, platform::OpenMode::kRead);
  if (!one || !other || one->size() != other->size()) return false;
  std::vector<char> these(1 << 16), those(1 << 16);
  for (;;) {
    size_t got = one->read(these.data(), these.size());
    if (other->read(those.data(), those.size()) != got ||
        !std::equal(these.begin(), these.begin() + static_cast<std::ptrdiff_t>(got),
                    those.begin())) {
      return false;
    }
    // A read of 0 bytes can be the end or a failure, so both files must also be free of errors.
    if (got == 0) return one->last_error() == 0 && other->last_error() == 0;
  }
}

}  // namespace dupsift
