// The open database: its files, the master lists loaded from them and the
// lookups the stages share.
//
// A database is three files side by side in its directory: NAME.dir (one
// DirectoryRecord per file section), NAME.arc (one ArchiveRecord per
// archive) and NAME.con (each archive's members as one run of
// ContentsRecords), tied together by the byte positions in the records. A
// fourth, NAME.unr, remembers the listed files that the last BUILD or
// UPDATE could not index (one UnreadableRecord each), so that UPDATE does
// not try them again while they are unchanged; nothing else reads it, and
// a database without it is one whose every listed file was indexed. The
// archive file is held under an exclusive advisory lock while the database
// is open, so that two runs never work on one database at once.
//
// The lookups answer exactly as a walk of the lists from their start would,
// but from hash indexes so that a run over many archives stays linear:
//
// - find_directory_record keeps, for each record_position, the first record
//   of the master Directory List that holds it. Only the database changes
//   that list, and it makes the index anew whenever it does.
// - archive_in_section keeps what the walk of the master Archive List meets
//   for a name: the section directories of the entries of that name before
//   the first one whose directory record is missing (those answer present),
//   and whether such an entry exists (every other directory then answers
//   with the out-of-sync message). It is made when first asked for after
//   the list was handed out for change.
#ifndef DUPSIFT_DB_DATABASE_H_
#define DUPSIFT_DB_DATABASE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/definitions.h"
#include "db/records.h"
#include "platform/platform.h"

namespace dupsift {

struct ArchiveListEntry {
  ArchiveRecord record;
  bool members_loaded = false;
  std::vector<ContentsRecord> members;  // loaded with the Contents Database
};

// What a stage that loads the Contents Database itself is told as the load
// goes (Database::load_contents_database).
class ContentsLoadObserver {
 public:
  virtual ~ContentsLoadObserver() = default;
  // The members of the entry at `index` of the master Archive List are in
  // place; entries are handed over in list order. False ends the load
  // there.
  virtual bool loaded(size_t index) = 0;
  // Comes before the load reports a fault, once every entry before the one
  // at fault has been handed over: what the stage made of them goes out
  // before the message.
  virtual void before_fault() = 0;
};

// Whether open() loads the Contents Database with the master lists, leaves
// it to the stage (which calls load_contents_database), or only checks it
// for a stage that never reads a member (UPDATE): the load's message and
// its check that every run lies inside the contents file, no member read,
// so that an update that finds nothing new costs no more than the archive
// file's records. Members are then read when asked for.
enum class ContentsLoad { kAtOpen, kByStage, kChecked };

class Database {
 public:
  explicit Database(platform::Env& env) : env_(env) {}
  // Writes the appends still waiting, as close() does.
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens the database of `definition`. With `create` its three files are
  // created or emptied (a build); otherwise they must exist and the master
  // lists are loaded. `action_name` ("Updating", ...) opens the message of
  // an existing database. False after reporting why, also when another run
  // holds it.
  [[nodiscard]] bool open(const DatabaseDefinition& definition, bool create,
                          const std::string& action_name,
                          ContentsLoad contents = ContentsLoad::kAtOpen);

  // Loads the members of the master Archive List's entries that are not
  // loaded yet, in list order, with the messages of the load at open: for
  // a stage that opened the database with ContentsLoad::kByStage. Every
  // entry is handed to the observer (when there is one) as soon as its
  // members are in place. A run of members that does not lie inside the
  // contents file is found before any entry is handed over. False after
  // reporting a fault; true when every entry was loaded or the observer
  // ended the load.
  [[nodiscard]] bool load_contents_database(ContentsLoadObserver* observer);

  // Closes the three files (releasing the lock); the master lists stay.
  // False when data still held for the directory file could not be written.
  bool close();

  // The database's own copy of its definition; its sections hold the
  // positions of their directory records.
  const DatabaseDefinition& definition() const { return definition_; }
  const std::vector<FileSectionDefinition>& sections() const { return definition_.sections; }
  platform::Env& env() { return env_; }

  // Writes one DirectoryRecord per section at the end of the (empty)
  // directory file, storing each record's position into its section first.
  [[nodiscard]] bool write_directory_records();

  // Appends the record's member_count members and then the record itself,
  // filling in its contents_position and record_position. `members` must
  // hold at least member_count records. The appends of several archives are
  // gathered and written together (see write_appends); a false result
  // reports a write of the archives gathered before this one as well.
  [[nodiscard]] bool append_archive(ArchiveRecord* record,
                                    const std::vector<ContentsRecord>& members);
  // append_archive for members encoded already (encode_contents_record),
  // `encoded` holding member_count records: what a worker thread prepared
  // is appended without another pass over the members.
  [[nodiscard]] bool append_encoded_archive(ArchiveRecord* record, const uint8_t* encoded,
                                            size_t encoded_count);

  // Writes the archives appended and not yet written: their members, which
  // are flushed, and then their records, flushed too, so that a run stopped
  // at any moment leaves no record without its members (and at most the
  // records gathered since the last write missing, which the next update
  // adds again). Every other access to the archive and contents files, and
  // close(), writes them first; a stage calls it once its appends are done,
  // so that a failed write ends the stage. False after reporting a write
  // that failed; what was gathered is dropped then.
  [[nodiscard]] bool write_appends();

  // Writes the record over the ArchiveRecord at its own record_position,
  // which must lie inside the archive file.
  [[nodiscard]] bool rewrite_archive_record(const ArchiveRecord& record);

  // Reads the ArchiveRecord at `position`, deleted or not. False after
  // reporting when no whole record lies there, or when the record there
  // holds another position than its own (a damaged file).
  [[nodiscard]] bool read_archive_record(ArchiveRecord* record, int64_t position);

  // The master Archive List: every record of the archive file that is not
  // deleted, in file order (the analyses sort it).
  const std::vector<ArchiveListEntry>& archive_list() const { return archive_list_; }
  // The list for a stage that changes it; the archive index is made anew
  // when next asked for.
  std::vector<ArchiveListEntry>& changeable_archive_list() {
    archive_index_valid_ = false;
    return archive_list_;
  }
  // The master Directory List, in file order.
  const std::vector<DirectoryRecord>& directory_list() const { return directory_list_; }
  // Puts a master Directory List in place as loading would, without the
  // files (a database made in memory, for tests and benchmarks).
  void set_directory_list(std::vector<DirectoryRecord> list);

  // The first record of the master Directory List at the archive's
  // directory_position; nullptr when there is none.
  const DirectoryRecord* find_directory_record(const ArchiveRecord& archive) const;

  // The length of the longest directory in the master Directory List; 2
  // when the list is empty or every directory is empty.
  int longest_directory_length() const;

  // Points *members at the entry's members, reading them into the entry
  // first when they are not loaded.
  [[nodiscard]] bool get_archive_members(ArchiveListEntry& entry,
                                         const std::vector<ContentsRecord>** members);

  // Reads the entry's run of members from the contents file into *members;
  // the entry is not changed.
  [[nodiscard]] bool read_archive_members(const ArchiveListEntry& entry,
                                          std::vector<ContentsRecord>* members);

  // Makes the name index that archive_in_section answers from; a stage
  // calls it once the master Archive List is final for the run.
  void build_archive_index();

  // Whether the master Archive List holds an archive of this name in this
  // section. The first entry of that name whose directory record is missing
  // is reported as out of sync (unless report_out_of_sync is false) and
  // ends the search with "not present".
  bool archive_in_section(const std::string& name, const FileSectionDefinition& section,
                          bool report_out_of_sync = true);

  const std::string& directory_file_path() const { return directory_file_path_; }
  const std::string& archive_file_path() const { return archive_file_path_; }
  const std::string& contents_file_path() const { return contents_file_path_; }
  const std::string& unreadable_file_path() const { return unreadable_file_path_; }

  // The records of NAME.unr, in file order: read by an open of an existing
  // database (none when the file is missing or cannot be read, so that
  // UPDATE tries every such file again); a build empties the file.
  const std::vector<UnreadableRecord>& unreadable_archives() const { return unreadable_; }
  // Makes NAME.unr hold exactly `records`; the file is written only when it
  // holds something else (a missing file holds nothing). False after
  // reporting a write that failed.
  [[nodiscard]] bool write_unreadable_archives(std::vector<UnreadableRecord> records);

 private:
  enum class RunResult { kRead, kSeekFailed, kShort, kNoMemory };

  [[nodiscard]] bool load_archive_list();
  [[nodiscard]] bool check_contents_database();
  [[nodiscard]] bool load_directory_list();
  void build_directory_index();
  int64_t contents_file_size();
  RunResult read_member_run(const ArchiveRecord& archive, std::vector<ContentsRecord>* members,
                            std::vector<uint8_t>* buffer, int64_t* next_position);
  bool read_run_reporting(const ArchiveListEntry& entry, std::vector<ContentsRecord>* members,
                          std::vector<uint8_t>* buffer, int64_t* next_position,
                          const char* allocation_message,
                          const std::function<void()>& report_short);
  void report_run_fault(RunResult result, const ArchiveListEntry& entry,
                        const char* allocation_message, const std::function<void()>& report_short);

  [[nodiscard]] bool find_append_ends();
  // The common part of the appends: `encode` writes the first `count` of
  // the `available` members' records at `out`.
  template <typename Encode>
  [[nodiscard]] bool append_records(ArchiveRecord* record, size_t available, Encode encode);
  void load_unreadable_archives();

  platform::Env& env_;
  DatabaseDefinition definition_;
  std::string directory_file_path_, archive_file_path_, contents_file_path_;
  std::string unreadable_file_path_;
  std::vector<UnreadableRecord> unreadable_;
  // The size of NAME.unr as loaded or last written; -1 when it is missing.
  int64_t unreadable_file_size_ = -1;
  std::unique_ptr<platform::File> directory_file_, archive_file_, contents_file_;
  std::vector<ArchiveListEntry> archive_list_;
  std::vector<DirectoryRecord> directory_list_;

  // The first record of the master Directory List at each position.
  std::unordered_map<int32_t, size_t> directory_index_;
  // name + '\0' + directory for each archive that answers present.
  std::unordered_set<std::string> present_archives_;
  // Names whose walk meets an entry without a directory record.
  std::unordered_set<std::string> out_of_sync_names_;
  bool archive_index_valid_ = false;

  // Where the next append goes in the contents and the archive file (the
  // archive file's end on its record grid), -1 until the first append
  // after an open or a failed write finds them; and the encoded members and
  // records gathered since the last write, of appended_archives_ archives.
  int64_t contents_end_ = -1;
  int64_t archive_end_ = -1;
  std::vector<uint8_t> appended_members_;
  std::vector<uint8_t> appended_records_;
  size_t appended_archives_ = 0;
};

// Moves `file` to the end of its last whole record of `record_size` bytes.
// A write that failed (a full disk) can leave a piece of a record at the end
// of a file; loading passes it over, and the next record appended is written
// over it, so that every record stays at a multiple of its size.
[[nodiscard]] bool seek_after_whole_records(platform::File& file, size_t record_size);

}  // namespace dupsift

#endif  // DUPSIFT_DB_DATABASE_H_
