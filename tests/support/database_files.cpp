/*
 * Converts between the .dir, .arc and .con files and vectors of fixed-size records. Records are
 * linked by byte offsets: an archive holds the offset of its section in .dir and of its first
 * member in .con, where its members lie one after another. DatabaseBuilder derives these offsets
 * from the number of records already held, so the vectors must keep their order up to
 * write_database(). database_summary() instead follows the stored offsets, which lets it show a
 * broken link.
 */
#include "support/database_files.h"

#include <fstream>

#include "support/temp_dir.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

// Only the name is lower-cased; the directory is used in the case given.
std::string file_path(const std::string& directory, const std::string& name,
                      const char* extension) {
  return directory + "/" + to_lower(name) + extension;
}

void write_bytes(const std::string& path, const std::string& bytes) {
  // Truncating matters when a smaller database replaces a larger one: no old records stay behind
  // its end.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace

DatabaseFiles read_database(const std::string& directory, const std::string& name) {
  DatabaseFiles files;
  std::string bytes = read_whole_file(file_path(directory, name, ".dir"));
  // The bound admits whole records only. A file of two and a half records yields two, and the rest
  // is ignored; the two loops below work the same way.
  for (size_t at = 0; at + kDirectoryRecordSize <= bytes.size(); at += kDirectoryRecordSize) {
    DirectoryRecord record;
    decode_directory_record(reinterpret_cast<const uint8_t*>(bytes.data() + at), &record);
    files.directories.push_back(record);
  }
  bytes = read_whole_file(file_path(directory, name, ".arc"));
  for (size_t at = 0; at + kArchiveRecordSize <= bytes.size(); at += kArchiveRecordSize) {
    ArchiveRecord record;
    decode_archive_record(reinterpret_cast<const uint8_t*>(bytes.data() + at), &record);
    files.archives.push_back(record);
  }
  bytes = read_whole_file(file_path(directory, name, ".con"));
  for (size_t at = 0; at + kContentsRecordSize <= bytes.size(); at += kContentsRecordSize) {
    ContentsRecord record;
    decode_contents_record(reinterpret_cast<const uint8_t*>(bytes.data() + at), &record);
    files.contents.push_back(record);
  }
  return files;
}

void write_database(const std::string& directory, const std::string& name,
                    const DatabaseFiles& files) {
  std::string bytes;
  // The archive and contents records below share this buffer, which relies on neither being longer
  // than a directory record.
  uint8_t buffer[kDirectoryRecordSize];
  for (const DirectoryRecord& record : files.directories) {
    encode_directory_record(record, buffer);
    bytes.append(reinterpret_cast<char*>(buffer), kDirectoryRecordSize);
  }
  write_bytes(file_path(directory, name, ".dir"), bytes);
  bytes.clear();
  for (const ArchiveRecord& record : files.archives) {
    encode_archive_record(record, buffer);
    bytes.append(reinterpret_cast<char*>(buffer), kArchiveRecordSize);
  }
  write_bytes(file_path(directory, name, ".arc"), bytes);
  bytes.clear();
  for (const ContentsRecord& record : files.contents) {
    encode_contents_record(record, buffer);
    bytes.append(reinterpret_cast<char*>(buffer), kContentsRecordSize);
  }
  write_bytes(file_path(directory, name, ".con"), bytes);
}

namespace {

std::string date_text(int year, int month, int day, int hour, int minute, int second) {
  return str_printf("%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
}

}  // namespace

// The files are kept as raw bytes because a contents position is an offset that a faulty database
// may place off a record boundary.
std::vector<std::string> database_summary(const std::string& directory, const std::string& name) {
  std::string dir = read_whole_file(file_path(directory, name, ".dir"));
  std::string arc = read_whole_file(file_path(directory, name, ".arc"));
  std::string con = read_whole_file(file_path(directory, name, ".con"));
  auto bytes_at = [](const std::string& bytes, size_t at) {
    return reinterpret_cast<const uint8_t*>(bytes.data() + at);
  };
  std::vector<DirectoryRecord> sections;
  for (size_t at = 0; at + kDirectoryRecordSize <= dir.size(); at += kDirectoryRecordSize) {
    DirectoryRecord record;
    decode_directory_record(bytes_at(dir, at), &record);
    sections.push_back(record);
  }
  std::vector<std::string> lines;
  for (size_t at = 0; at + kArchiveRecordSize <= arc.size(); at += kArchiveRecordSize) {
    ArchiveRecord a;
    decode_archive_record(bytes_at(arc, at), &a);
    // Deleted records are skipped before any check, so bad positions in them are not reported.
    if (a.deleted()) continue;
    std::string line;
    // The mismatch becomes a prefix and the rest of the line still follows. A second record that
    // claims 0 would be reported with its real offset and "claims position 0".
    if (a.record_position != static_cast<int32_t>(at)) {
      line = str_printf("record at %zu claims position %d: ", at, a.record_position);
    }
    const DirectoryRecord* section = nullptr;
    // The section is matched by the position it stores, not by where it lies, and the first match
    // wins. A section with a wrong position of its own therefore counts as missing.
    for (const DirectoryRecord& d : sections) {
      if (d.record_position == a.directory_position) {
        section = &d;
        break;
      }
    }
    line += section == nullptr ? str_printf("(no section at %d)", a.directory_position)
                               : section->directory_text();
    line += "\\" + a.name_text() + " " + std::to_string(a.size) + " " +
            date_text(a.year, a.month, a.day, a.hour, a.minute, a.second) + ":";
    // The sum is taken in 64 bits, as a position near the 32-bit limit plus the members' size
    // would overflow int32_t.
    int64_t end = static_cast<int64_t>(a.contents_position) +
                  static_cast<int64_t>(a.member_count) * static_cast<int64_t>(kContentsRecordSize);
    // An end equal to the file size is valid: the members of the last archive normally stop there.
    // An archive without members also passes if its position is no larger than the file, and its
    // line ends at the colon.
    if (a.member_count < 0 || a.contents_position < 0 || end > static_cast<int64_t>(con.size())) {
      line += " members outside the contents file";
    } else {
      for (int i = 0; i < a.member_count; ++i) {
        ContentsRecord m;
        decode_contents_record(
            bytes_at(con, static_cast<size_t>(a.contents_position) + i * kContentsRecordSize), &m);
        line += std::string(i == 0 ? " " : ", ") + m.name_text() + " " + std::to_string(m.size) +
                " " + date_text(m.year, m.month, m.day, m.hour, m.minute, m.second);
      }
    }
    lines.push_back(line);
  }
  return lines;
}

namespace {

// Archive and member records share these fields.
template <typename Record>
void fill_name_size_and_stamp(const std::string& name, int32_t size, Stamp when, Record* record) {
  // The sizeof works for both record types because name is an array inside the record, not a
  // pointer.
  copy_to_field(record->name, sizeof record->name, name);
  record->size = size;
  record->year = static_cast<int16_t>(when.year);
  record->month = static_cast<int16_t>(when.month);
  record->day = static_cast<int16_t>(when.day);
  record->hour = static_cast<int16_t>(when.hour);
  record->minute = static_cast<int16_t>(when.minute);
  record->second = static_cast<int16_t>(when.second);
}

}  // namespace

ContentsRecord member(const std::string& name, int size, Stamp when) {
  ContentsRecord record;
  fill_name_size_and_stamp(name, size, when, &record);
  return record;
}

int32_t DatabaseBuilder::add_section(const std::string& filesbbs_path,
                                     const std::string& directory) {
  DirectoryRecord record;
  copy_to_field(record.filesbbs_path, sizeof record.filesbbs_path, filesbbs_path);
  copy_to_field(record.directory, sizeof record.directory, directory);
  // This must be computed before the push_back, while the size still counts only the earlier
  // sections. The third section gets 2 * kDirectoryRecordSize.
  record.record_position = static_cast<int32_t>(files_.directories.size() * kDirectoryRecordSize);
  files_.directories.push_back(record);
  return record.record_position;
}

// The section is normally a value returned by add_section(). It is stored unchecked, so a test can
// also point an archive at a section that does not exist.
int32_t DatabaseBuilder::add_archive(const std::string& name, int32_t size, Stamp when,
                                     int32_t section, const std::vector<ContentsRecord>& members,
                                     uint8_t flags) {
  ArchiveRecord record;
  fill_name_size_and_stamp(name, size, when, &record);
  // The count field has 16 bits, so a member list must not exceed 32767 entries.
  record.member_count = static_cast<int16_t>(members.size());
  record.directory_position = section;
  // The members start where the contents end so far, so this is read before the insert below.
  // After a first archive with three members, the second starts at 3 * kContentsRecordSize; an
  // archive without members gets the same position as the one after it.
  record.contents_position = static_cast<int32_t>(files_.contents.size() * kContentsRecordSize);
  record.record_position = static_cast<int32_t>(files_.archives.size() * kArchiveRecordSize);
  record.flags = flags;
  files_.contents.insert(files_.contents.end(), members.begin(), members.end());
  files_.archives.push_back(record);
  return record.record_position;
}

}  // namespace dupsift::testing
