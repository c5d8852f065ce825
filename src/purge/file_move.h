// Moving an archive file (or a link that stands for one) between its section
// and the quarantine, as PURGE and RESTORE do: a rename where both lie on one
// file system; across two, a copy forced to disk and given the file's date,
// owner and mode before the original goes (a link is made anew there).
#ifndef DUPSIFT_PURGE_FILE_MOVE_H_
#define DUPSIFT_PURGE_FILE_MOVE_H_

#include <string>

#include "platform/platform.h"

namespace dupsift {

// The path of the file itself: its directory's canonical path and its own
// name on disk, a link at the end not followed; "" when its directory does
// not exist.
std::string own_path(platform::Env& env, const std::string& path);
// The file's own path, or the path as written (in native form) where its
// directory is gone.
std::string own_or_written_path(platform::Env& env, const std::string& path);

// Where the file at `own` (its own path) goes in the quarantine: below the
// quarantine directory, its section's directory path, so that two
// sections' files of one name stay apart; its name as it is on disk, with a
// number after it where that name is taken. Makes the directories.
std::string quarantine_place(platform::Env& env, const std::string& quarantine_directory,
                             const std::string& own);

// Moves `from` to `to`, which must not exist. False with *error set when it
// cannot; nothing is then left at `to`, and `from` is where it was.
[[nodiscard]] bool move_file(platform::Env& env, const std::string& from, const std::string& to,
                             int* error);

// The name beside `to` that move_file copies to across file systems until
// the copy is whole (a dot before the name, ".part" after it).
std::string partial_copy_path(const std::string& to);

// Whether `a` and `b` are two links that hold the same text, or two
// regular files of the same bytes: a move across file systems that was
// stopped before it removed its source.
bool holds_the_same(platform::Env& env, const std::string& a, const std::string& b);

}  // namespace dupsift

#endif  // DUPSIFT_PURGE_FILE_MOVE_H_
