// The one record of the user's choices for a run: built-in defaults, then
// the command line, then the configuration file.
#ifndef DUPSIFT_CONFIG_SETTINGS_H_
#define DUPSIFT_CONFIG_SETTINGS_H_

#include <string>
#include <vector>

namespace dupsift {

// The value of a list qualifier: at most kMaxEntries entries of at most
// kEntryCapacity characters each.
struct QualifierList {
  static constexpr size_t kMaxEntries = 50;
  static constexpr size_t kEntryCapacity = 79;
  std::vector<std::string> entries;
  int count() const { return static_cast<int>(entries.size()); }
};

// The reports /Report names (an entry that names none is kept as kUnknown:
// ANALYZE says so and goes on with the next).
enum class ReportType { kUnknown, kDuplicateNames, kDuplicateContents, kUnlistedFiles };
// A rule of /Keep, which chooses the copy of a set of perfect copies that
// /Mark=PERFECT keeps: the first in the report, the newest, the oldest, the
// largest, the smallest, or the one in the section that comes first in the
// configuration.
enum class KeepPolicy { kFirst, kNewest, kOldest, kLargest, kSmallest, kSection };
// The form DISPLAY and ANALYZE write their data in (/Format): the text
// lines, or JSON Lines (one object per archive or group).
enum class OutputFormat { kText, kJson };

// Capacities of the text settings, in characters (without a terminator).
inline constexpr size_t kWordCapacity = 19;      // ActionWord, ObjectWord
inline constexpr size_t kFileNameCapacity = 79;  // FileName
inline constexpr size_t kPathCapacity = 127;     // ConfigFile, LogFile, OutputFile, InputFile,
                                                 // WorkDirectory
// The program's version, from the build.
inline constexpr char kVersion[] = DUPSIFT_VERSION;

struct Settings {
  std::string ActionWord;
  std::string ObjectWord;
  std::string FileName;
  std::string ConfigFile = "Dupsift.cfg";
  int Debug = 0;
  int Log = 0;
  int LogLevel = 4;
  std::string LogFile;
  int Quiet = 0;
  int Basenum = 5;
  std::string OutputFile;
  QualifierList Reports;
  double Percent = 80.0;
  int DateMatch = 0;
  int SizeMatch = 0;
  // DUPCONTENTS: a name counts only where the members' CRCs, of one kind,
  // are equal (/CrcMatch).
  int CrcMatch = 0;
  QualifierList Includes;
  int IncludePaths = 0;
  int IncludeDescriptions = 0;
  int IncludeAddresses = 0;
  int Creation = 0;
  int LastWrite = 1;
  std::string InputFile;
  std::string WorkDirectory;
  // Archivers run at once by BUILD and UPDATE (ListJobs statement; 0, the
  // default, means one per processor the program may run on).
  int ListJobs = 0;
  // ANALYZE: the lines to mark '-' by policy (/Mark=(PERFECT, INCLUDED)),
  // and which copy of a set is kept (/Keep=(SECTION, NEWEST): rules that
  // break the ties of those before them).
  QualifierList Marks;
  QualifierList Keep = {{"FIRST"}};
  // The keywords of /Report, /Mark and /Keep, parsed once at start-up (as
  // /Include's are into the three include flags): one ReportTypes entry per
  // Reports entry.
  std::vector<ReportType> ReportTypes;
  int MarkPerfect = 0;
  int MarkIncluded = 0;
  std::vector<KeepPolicy> KeepRules;
  // DISPLAY and ANALYZE: /Format=TEXT or JSON, parsed once into Form.
  std::string Format = "TEXT";
  OutputFormat Form = OutputFormat::kText;
  // The code page of the names and descriptions, in iconv's spelling
  // (CodePage statement), which the JSON form converts to UTF-8.
  std::string CodePage = "CP437";
  // PURGE: every check and message, nothing changed (/DryRun).
  int DryRun = 0;
  // Where PURGE moves the archives it removes instead of deleting them
  // (QuarantineDirectory statement); empty: they are deleted.
  std::string QuarantineDirectory;
};

}  // namespace dupsift

#endif  // DUPSIFT_CONFIG_SETTINGS_H_
