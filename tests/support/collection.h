// A collection in a temporary directory for end-to-end runs: a work and a
// database directory, sections, and a configuration whose ZIP "archiver" is
// cat, so that each archive file holds the listing it prints.
#ifndef DUPSIFT_TESTS_SUPPORT_COLLECTION_H_
#define DUPSIFT_TESTS_SUPPORT_COLLECTION_H_

#include <map>
#include <string>
#include <vector>

#include "support/database_files.h"
#include "support/e2e.h"
#include "support/temp_dir.h"

namespace dupsift::testing {

// The template that reads listing lines made by listing_line().
inline constexpr char kCatFormat[] = "zzzzzzzz  mm-dd-yy  hh:ii  ffffffff.fff";

// One member line in the cat archiver's format, e.g.
// "     100  12-31-94  13:45  README.TXT".
std::string listing_line(int size, const char* date, const char* time, const std::string& name);

class Collection {
 public:
  Collection();

  const std::string& root() const { return dir_.path(); }
  TempDir& dir() { return dir_; }

  // Writes Dupsift.cfg with database MAIN, one FileSection_FILESBBS per
  // section directory name (relative to root), the ZIP archiver on cat and
  // `extra` at the end.
  void write_config(const std::vector<std::string>& sections, const std::string& extra = "");
  void write(const std::string& relative, const std::string& content) {
    dir_.write_file(relative, content);
  }
  std::string read(const std::string& relative) const { return dir_.read_file(relative); }
  // Sets a file's last write time, e.g. "199401021345.31" (UTC).
  void touch(const std::string& relative, const std::string& stamp);
  void remove(const std::string& relative);

  // Writes an executable shell script bin/<name>, found on the runs' PATH.
  void write_program(const std::string& name, const std::string& script);

  // The environment of every run: PATH with bin/ first, TZ=UTC.
  std::map<std::string, std::string> environment() const;
  RunResult run(const std::vector<std::string>& args);
  // A run started through a wrapper (see run_wrapped_dupsift).
  RunResult run_wrapped(const std::string& wrapper, const std::vector<std::string>& args);
  // What the database holds, archive by archive (see database_summary).
  std::vector<std::string> summary() const { return database_summary(root() + "/db", "main"); }
  DatabaseFiles database() const { return read_database(root() + "/db", "main"); }
  // The bytes of the three database files, joined.
  std::string database_bytes() const;

 private:
  TempDir dir_;
};

}  // namespace dupsift::testing

#endif  // DUPSIFT_TESTS_SUPPORT_COLLECTION_H_
