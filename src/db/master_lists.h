// The master lists: the database files loaded into memory at a non-build
// open, and the lookups the stages share.
#ifndef DUPSIFT_DB_MASTER_LISTS_H_
#define DUPSIFT_DB_MASTER_LISTS_H_

#include <string>
#include <vector>

#include "config/definitions.h"
#include "db/database.h"
#include "db/records.h"

namespace dupsift {

// Fills the master Archive List with every record of the archive file that
// is not deleted, in file order.
[[nodiscard]] bool load_archive_list();

// Fills the master Directory List from the directory file and gives every
// configured section the position of its record; a section not yet stored
// is appended to the file and the list.
[[nodiscard]] bool load_directory_list();

// Loads the members of every entry of the master Archive List. A run that
// does not lie inside the contents file is reported as a damaged database.
[[nodiscard]] bool load_contents_database();

// The first record of the master Directory List at the archive's
// directory_position; nullptr when there is none.
const DirectoryRecord* find_directory_record(const ArchiveRecord& archive);
// The directory text of that record; nullptr when there is none.
const char* find_archive_directory(const ArchiveRecord& archive);

// The length of the longest directory in the master Directory List; 2 when
// the list is empty or every directory is empty.
int longest_directory_length();

// Points *members at the entry's members, reading them into the entry first
// when they are not loaded.
[[nodiscard]] bool get_archive_members(ArchiveListEntry& entry,
                                       const std::vector<ContentsRecord>** members);

// Reads the entry's run of members from the contents file into *members;
// the entry is not changed.
[[nodiscard]] bool read_archive_members(const ArchiveListEntry& entry,
                                        std::vector<ContentsRecord>* members);

// Builds the name index that archive_in_section answers from; call after the
// master Archive List is final for the run (after phase 1 of an update).
void build_archive_index();

// Whether the master Archive List holds an archive of this name in this
// section. The first entry of that name whose directory record is missing
// is reported as out of sync (unless report_out_of_sync is false) and ends
// the search with "not present".
bool archive_in_section(const std::string& name, const FileSectionDefinition& section,
                        bool report_out_of_sync = true);

}  // namespace dupsift

#endif  // DUPSIFT_DB_MASTER_LISTS_H_
