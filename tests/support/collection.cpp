/*
 * Prepares a temporary root with its configuration, files and helper scripts, runs the program
 * there in a fixed environment and reads back what it stored. The constructor makes only the work
 * and database directories, so write_config() must come before a run that needs the configuration.
 */
#include "support/collection.h"

#include <gtest/gtest.h>

#include "util/text.h"

namespace dupsift::testing {

// The size is right-aligned in eight columns to fit kCatFormat; a ninth digit would push the date
// and time out of place.
std::string listing_line(int size, const char* date, const char* time, const std::string& name) {
  return str_printf("%8d  %s  %s  %s", size, date, time, name.c_str());
}

Collection::Collection() {
  dir_.write_file("work/.keep", "");
  dir_.write_file("db/.keep", "");
}

void Collection::write_config(const std::vector<std::string>& sections, const std::string& extra) {
  std::string config = "WorkDirectory " + root() +
                       "/work\n"
                       "DatabaseName MAIN\n"
                       "DatabaseDirectory " +
                       root() + "/db\n";
  for (const std::string& section : sections) {
    config += "FileSection_FILESBBS " + root() + "/" + section + "/FILES.BBS\n";
  }
  config += "ArchiveExtension ZIP\nArchiveList \"cat %a\"\nArchiveListFormat \"";
  config += kCatFormat;
  // The extra text starts on a fresh line after the closing quote and must bring its own line
  // ends.
  config += "\"\n" + extra;
  dir_.write_file("Dupsift.cfg", config);
}

void Collection::touch(const std::string& relative, const std::string& stamp) {
  // A failed assertion leaves only this function; the calling test goes on.
  ASSERT_EQ(0, run_shell("TZ=UTC touch -t " + stamp + " " + shell_quote(root() + "/" + relative)));
}

void Collection::remove(const std::string& relative) {
  ASSERT_EQ(0, run_shell("rm -f " + shell_quote(root() + "/" + relative)));
}

void Collection::write_program(const std::string& name, const std::string& script) {
  write("bin/" + name, script);
  ASSERT_EQ(0, run_shell("chmod 755 " + shell_quote(root() + "/bin/" + name)));
}

std::map<std::string, std::string> Collection::environment() const {
  return {{"PATH", root() + "/bin:/usr/bin:/bin"}, {"TZ", "UTC"}};
}

RunResult Collection::run(const std::vector<std::string>& args) {
  return run_dupsift(root(), args, environment());
}

RunResult Collection::run_wrapped(const std::string& wrapper,
                                  const std::vector<std::string>& args) {
  return run_wrapped_dupsift(wrapper, root(), args, environment());
}

std::string Collection::database_bytes() const {
  // Without the bars, bytes moved from the end of one file to the start of the next would go
  // unnoticed.
  return read("db/main.dir") + "|" + read("db/main.arc") + "|" + read("db/main.con");
}

}  // namespace dupsift::testing
