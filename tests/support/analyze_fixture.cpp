/*
 * Sets up a temporary root with a configuration and two sections, runs the program's analysis
 * there and keeps the report it writes. The expected-text functions each give one piece of the
 * output, so a test can join them around its own match lines and compare the whole. Archives must
 * be added to builder_ before analyze(), which writes the database files from it at each call.
 * opening() depends on the same builder, as it counts the archives held at the moment it is
 * called.
 */
#include "support/analyze_fixture.h"

#include "util/text.h"

namespace dupsift::testing {

void AnalyzeTest::SetUp() {
  root_ = dir_.path();
  // Each empty .keep file serves only to bring its directory into being.
  dir_.write_file("work/.keep", "");
  dir_.write_file("db/.keep", "");
  dir_.write_file("area2/.keep", "");
  dir_.write_file("Dupsift.cfg",
                  "WorkDirectory " + root_ + "/work\n" + "DatabaseName MAIN\n" +
                      "DatabaseDirectory " + root_ + "/db\n" + "FileSection_FILESBBS " + area1() +
                      "/FILES.BBS\n" + "FileSection_FILESBBS " + area2() + "/FILES.BBS\n" +
                      "ArchiveExtension ZIP\n" + "ArchiveList \"cat %a\"\n" +
                      "ArchiveListFormat \"zzzzzzzz  mm-dd-yy  hh:ii  ffffffff.fff\"\n");
  // The values kept are byte offsets of the section records: 0 for area1_ and one directory record
  // size for area2_. The paths match the FileSection_FILESBBS lines above.
  area1_ = builder_.add_section(area1() + "/FILES.BBS", area1());
  area2_ = builder_.add_section(area2() + "/FILES.BBS", area2());
}

RunResult AnalyzeTest::analyze(const std::vector<std::string>& args) {
  builder_.write(root_ + "/db", "MAIN");
  std::vector<std::string> words = {"analyze", "database", "main", "/Output=report.txt"};
  words.insert(words.end(), args.begin(), args.end());
  RunResult result = run_dupsift(root_, words, {{"TZ", "UTC"}});
  // The relative /Output name lands in root_, the directory the program runs in, so dir_ finds it
  // under the same name.
  report_ = dir_.read_file("report.txt");
  return result;
}

// The count takes in every archive record of the builder, whatever its flags.
std::string AnalyzeTest::opening() const {
  return banner() + "Analyzing existing Database '" + root_ + "/db/MAIN'\n" +
         str_printf("Loaded %d archive definitions from Database 'MAIN'\n",
                    static_cast<int>(builder_.files().archives.size())) +
         "Loading Contents Database 'MAIN' into memory.  Please wait.\n";
}

// Both numbers are padded to four places: archive 3 of 12 starts with "[   3/  12]". The line ends
// in a carriage return without a newline, so on a terminal the next one is drawn over it.
std::string AnalyzeTest::progress(int position, int count, const std::string& name) {
  return str_printf("[%4d/%4d] Analyzing archive %s            \r", position, count, name.c_str());
}

std::string AnalyzeTest::names_header(int basenum) {
  return "\n  ==============================================================================\n"
         "  Archive FileName Analysis Report\n\n"
         "  Report contents:  All archive filenames that are identical to\n" +
         str_printf("                    %d characters.\n", basenum) +
         "  ==============================================================================\n\n";
}

std::string AnalyzeTest::names_trailer(int groups) {
  return str_printf("\n  Number of matching file groups: %d\n\n", groups) +
         "  ------------------------------| End of Report |-------------------------------\n";
}

// The percent sign after the threshold is plain text, as this part does not pass through
// str_printf. A criterion that is off drops its whole line and leaves no blank one.
std::string AnalyzeTest::contents_header(const std::string& percent, bool dates, bool sizes) {
  return "\n  ==============================================================================\n"
         "  Archive Contents Analysis Report\n\n"
         "  Report contents:  A comparison of all archives against one another based on\n"
         "                    actual contents of the archive, regardless of archive\n"
         "                    filename.  Content match of at least " +
         percent + "% will be reported.\n\n" + "                    Selection for " + percent +
         "% threshold will be based on:\n" +
         "                        File names within the archives\n" +
         (dates ? "                        Dates of files within the archives\n" : "") +
         (sizes ? "                        Uncompressed sizes of files within the archives\n"
                : "") +
         "  ==============================================================================\n\n";
}

std::string AnalyzeTest::contents_trailer(int groups, long redundant) {
  return str_printf("\n  Number of matching file groups: %d\n", groups) +
         str_printf("  Amount of redundant space used: %ld bytes\n\n", redundant) +
         "  ------------------------------| End of Report |-------------------------------\n";
}

const char* AnalyzeTest::separator() {
  return "  ------------------------------------------------------------------------------\n";
}

}  // namespace dupsift::testing
