// The edits of a FILES.BBS list.
//
// A FILES.BBS is never changed in place, and at no moment is it missing or
// half written. The list is read whole into its lines, each with its own
// line end, and edited there; an edit that changes nothing is not written.
// Otherwise the new list is written beside it (its name with ".new"
// appended, a file of that name left by a run that was killed removed
// first) and forced to disk. The current list must be replaceable by a
// rename (not immutable or append-only, not on a read-only mount), and gets
// a second name beside its backup's (a hard link, or a copy where the file
// system cannot link). That is the prepared edit, which changes nothing
// that was there. Only the commit renames that second name over the
// previous backup and then the new list over FILES.BBS, each replacing its
// file in one step; a later edit of the same list in the same run keeps the
// backup the first one made. A failure before the last rename leaves
// FILES.BBS as it was and removes what was prepared.
#include "filesbbs/list_edit.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "filesbbs/files_bbs.h"
#include "log/log.h"
#include "platform/platform.h"
#include "util/text.h"

namespace dupsift {
namespace {

// A list is read in pieces of at most this many characters, joined into
// whole lines.
constexpr size_t kReadPiece = 2046;

// Gives the current list the name its backup is made under until the
// commit puts it in the previous backup's place; the previous backup stays
// until then.
bool make_backup(platform::Env& env, const std::string& list_path, const std::string& backup_path,
                 const std::string& new_backup_path) {
  // A list that already has its own backup name (FILES.BAK) would be
  // replaced by its backup, and a backup name taken by a directory cannot be
  // replaced at all.
  if (env.resolve(list_path) == env.resolve(backup_path)) return false;
  platform::FileKind kind = env.file_kind(backup_path);
  if (kind != platform::FileKind::kMissing && kind != platform::FileKind::kRegular &&
      kind != platform::FileKind::kLink) {
    return false;
  }
  // One left by a run that was killed goes first.
  (void)env.remove_file(new_backup_path);
  return env.link_file(list_path, new_backup_path) ||
         platform::copy_file_synced(env, list_path, new_backup_path);
}

// The column where an entry line's text starts after its name, or npos
// when nothing but blanks follows the name.
size_t text_column(const std::string& line) {
  return line.find_first_not_of(" \t", entry_spelling(line).size());
}

// Whether the line at `index` is an entry line or one of its description
// lines.
bool within_entry(const std::vector<ListLine>& lines, size_t index) {
  size_t k = index;
  while (k > 0 && continues_entry(lines[k].text)) --k;
  return is_entry_line(lines[k].text);
}

}  // namespace

bool continues_entry(std::string_view line) {
  if (line.empty()) return false;
  if (line[0] == '|' || line[0] == '+') return true;
  if (line[0] != ' ' && line[0] != '\t') return false;
  return line.find_first_not_of(" \t") != std::string_view::npos;
}

ListEdit::ListEdit(platform::Env& env, const std::string& filesbbs_path, std::string name,
                   EditPurpose purpose, RunBackups* backups)
    : env_(env),
      name_(std::move(name)),
      purpose_(purpose),
      backups_(backups),
      configured_path_(filesbbs_path) {
  // A list that is a symbolic link is edited where it lies, the link left in
  // place; its backup and new file lie beside it there.
  list_path_ = configured_path_;
  if (env.is_symbolic_link(configured_path_)) {
    std::string target = env.canonical_path(configured_path_);
    if (!target.empty()) list_path_ = target;
  }
  backup_path_ = files_bbs_backup_path(list_path_);
  new_backup_path_ = files_bbs_new_path(backup_path_);
  new_path_ = files_bbs_new_path(list_path_);
}

ListEdit::~ListEdit() { discard(); }

void ListEdit::remove_leftovers(platform::Env& env, const std::string& filesbbs_path) {
  ListEdit edit(env, filesbbs_path, "", EditPurpose::kDelete, nullptr);
  edit.prepared_ = true;
  edit.discard();
}

void ListEdit::discard() {
  if (prepared_) {
    (void)env_.remove_file(new_path_);
    (void)env_.remove_file(new_backup_path_);
  }
  prepared_ = false;
}

bool ListEdit::backed_up() const { return backups_ != nullptr && backups_->count(list_path_) != 0; }

// The messages of an edit that cannot be done, for each purpose.
const char* ListEdit::message(Fault fault) const {
  static constexpr const char* kMessages[][3] = {
      {"Could not open FILES.BBS file '%s'.  Description for '%s' not deleted.",
       "Could not open FILES.BBS file '%s'.  Description for '%s' not changed.",
       "Could not open FILES.BBS file '%s'.  Description for '%s' not restored."},
      {"Could not create FILES.BBS file '%s'.  Description for '%s' not deleted.",
       "Could not create FILES.BBS file '%s'.  Description for '%s' not changed.",
       "Could not create FILES.BBS file '%s'.  Description for '%s' not restored."},
      {"Could not create backup copy of '%s'.  Description for '%s' not deleted.",
       "Could not create backup copy of '%s'.  Description for '%s' not changed.",
       "Could not create backup copy of '%s'.  Description for '%s' not restored."},
  };
  return kMessages[static_cast<int>(fault)][static_cast<int>(purpose_)];
}

void ListEdit::report(Fault fault) {
  log_message(kToScreen, kError, message(fault),
              platform::shown_path(env_, configured_path_).c_str(), name_.c_str());
}

void ListEdit::report_owner() {
  static constexpr const char* kOwnerMessages[] = {
      "Could not give '%s' the owner and mode of '%s'.  Description for '%s' not deleted.",
      "Could not give '%s' the owner and mode of '%s'.  Description for '%s' not changed.",
      "Could not give '%s' the owner and mode of '%s'.  Description for '%s' not restored."};
  log_message(kToScreen, kError, kOwnerMessages[static_cast<int>(purpose_)],
              platform::shown_path(env_, new_path_).c_str(),
              platform::shown_path(env_, configured_path_).c_str(), name_.c_str());
}

bool ListEdit::read() {
  original_.clear();
  std::unique_ptr<platform::File> list = env_.open_file(list_path_, platform::OpenMode::kRead);
  if (!list) {
    report(Fault::kOpen);
    return false;
  }
  std::string piece, end;
  bool open_line = false;
  while (list->read_line(&piece, kReadPiece, &end)) {
    if (!open_line) original_.emplace_back();
    original_.back().text += piece;
    original_.back().end = end;
    open_line = end.empty();
  }
  lines_ = original_;
  return true;
}

bool ListEdit::remove_entries(const std::string& name) {
  std::vector<ListLine> kept;
  kept.reserve(lines_.size());
  bool in_entry = false;
  bool matched = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const ListLine& line = lines_[i];
    if (!(in_entry && continues_entry(line.text))) {
      in_entry = is_entry_line(line.text) && entry_name(line.text) == name;
      matched = matched || in_entry;
    }
    if (!in_entry) {
      kept.push_back(line);
      continue;
    }
    RemovedLine removed;
    removed.number = static_cast<long>(i + 1);
    if (i > 0) removed.above = lines_[i - 1].text;
    removed.line = line;
    removed_.push_back(std::move(removed));
  }
  lines_ = std::move(kept);
  return matched;
}

bool ListEdit::replace_text(const std::string& name, const std::string& text) {
  bool matched = false;
  size_t above_column = std::string::npos;  // of the nearest entry above with text
  for (ListLine& line : lines_) {
    if (!is_entry_line(line.text)) continue;
    size_t column = text_column(line.text);
    if (entry_name(line.text) != name) {
      if (column != std::string::npos) above_column = column;
      continue;
    }
    size_t name_end = entry_spelling(line.text).size();
    std::string replaced;
    if (column != std::string::npos) {
      replaced = line.text.substr(0, column);
    } else {
      size_t start = above_column != std::string::npos && above_column > name_end ? above_column
                                                                                  : name_end + 1;
      replaced = line.text.substr(0, name_end);
      replaced.resize(start, ' ');
    }
    replaced += text;
    if (!matched) {
      before_ = line.text;
      after_ = replaced;
    }
    matched = true;
    line.text = std::move(replaced);
    if (column != std::string::npos) above_column = column;
  }
  return matched;
}

bool ListEdit::put_back(const std::vector<RemovedLine>& removed) {
  // The list's own line end for lines that now need one; a list without
  // any takes those of the lines put back.
  std::string style = line_end_style();
  if (style.empty()) {
    for (const RemovedLine& line : removed) {
      if (!line.line.end.empty()) {
        style = line.line.end;
        break;
      }
    }
  }
  if (style.empty()) style = "\n";
  bool all_in_place = true;
  for (size_t b = 0; b < removed.size();) {
    // One entry's lines: numbers that follow each other.
    size_t e = b + 1;
    while (e < removed.size() && removed[e].number == removed[e - 1].number + 1) ++e;
    const RemovedLine& first = removed[b];
    size_t at = lines_.size();
    bool placed = false;
    if (first.number == 1) {
      at = 0;
      placed = true;
    } else if (first.number >= 2 && static_cast<size_t>(first.number - 2) < lines_.size() &&
               lines_[static_cast<size_t>(first.number - 2)].text == first.above) {
      at = static_cast<size_t>(first.number - 1);
      placed = true;
    } else {
      size_t found = std::string::npos;
      int count = 0;
      for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].text == first.above && ++count == 1) found = i;
      }
      if (count == 1) {
        at = found + 1;
        placed = true;
      }
    }
    // Never between an entry and its description lines.
    if (placed && at > 0 && within_entry(lines_, at - 1)) {
      while (at < lines_.size() && continues_entry(lines_[at].text)) ++at;
    }
    if (!placed) all_in_place = false;
    std::vector<ListLine> block;
    for (size_t k = b; k < e; ++k) block.push_back(removed[k].line);
    if (at == lines_.size()) {
      if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = style;
    } else if (block.back().end.empty()) {
      block.back().end = style;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
    b = e;
  }
  return all_in_place;
}

bool ListEdit::lists(const std::string& name) const {
  return std::any_of(lines_.begin(), lines_.end(), [&](const ListLine& line) {
    return is_entry_line(line.text) && entry_name(line.text) == name;
  });
}

std::string ListEdit::line_end_style() const {
  for (const ListLine& line : lines_) {
    if (!line.end.empty()) return line.end;
  }
  return "";
}

void ListEdit::append_line(const std::string& text) {
  std::string style = line_end_style();
  if (style.empty()) style = "\n";
  if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = style;
  lines_.push_back({text, style});
}

bool ListEdit::prepare(bool dry_run) {
  discard();
  if (!changed()) return true;
  int error = 0;
  if (!env_.can_replace(list_path_, &error)) {
    report(Fault::kCreate);
    log_os_error(error);
    return false;
  }
  if (dry_run) {
    if (env_.can_copy_owner(list_path_)) return true;
    report_owner();
    return false;
  }

  // A new list left by a run that was killed goes first; a link of that
  // name is not written through.
  (void)env_.remove_file(new_path_);
  std::unique_ptr<platform::File> copy = env_.open_file(new_path_, platform::OpenMode::kWrite);
  prepared_ = copy != nullptr;
  // The new list belongs to whoever owned the old one, with its permissions,
  // so that the BBS software can still write it; given before the bytes, so
  // that the one sync of the new list makes both last.
  if (copy && !env_.copy_owner_and_mode(list_path_, new_path_)) {
    copy.reset();
    discard();
    report_owner();
    return false;
  }
  bool written = copy != nullptr;
  for (const ListLine& line : lines_) {
    if (!written) break;
    written = copy->write(line.text) && copy->write(line.end);
  }
  written = written && copy->sync();
  copy.reset();
  if (!written) {
    discard();
    report(Fault::kCreate);
    return false;
  }
  if (!backed_up() && !make_backup(env_, list_path_, backup_path_, new_backup_path_)) {
    discard();
    report(Fault::kBackup);
    return false;
  }
  return true;
}

bool ListEdit::commit() {
  if (!prepared_) return true;
  // The backup first: once the new list is in place, the backup always
  // holds the list as it was before the run.
  if (!backed_up()) {
    if (!env_.rename_file(new_backup_path_, backup_path_)) {
      discard();
      report(Fault::kBackup);
      return false;
    }
    // Where the list and its backup are one file already (a run killed
    // between the two renames left them so), the rename leaves both names.
    (void)env_.remove_file(new_backup_path_);
    if (backups_ != nullptr) backups_->insert(list_path_);
  }
  if (!env_.rename_file(new_path_, list_path_)) {
    discard();
    report(Fault::kCreate);
    return false;
  }
  prepared_ = false;
  original_ = lines_;
  return true;
}

std::string files_bbs_backup_path(const std::string& filesbbs_path) {
  size_t name_start = filesbbs_path.find_last_of("/\\");
  name_start = name_start == std::string::npos ? 0 : name_start + 1;
  size_t dot = filesbbs_path.find('.', name_start);
  return filesbbs_path.substr(0, dot) + ".bak";
}

std::string files_bbs_new_path(const std::string& filesbbs_path) { return filesbbs_path + ".new"; }

}  // namespace dupsift
