// /Format=JSON for DISPLAY and ANALYZE, end to end with the real binary:
// the JSON Lines are read back by Python's json module (tests/e2e/
// json_render.py, which renders them as the text form's lines) and by jq,
// and compared field by field with the text listing and report of the same
// database; names and descriptions of the CP437 code page come out as
// UTF-8, and the CRCs are those of the members' bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/collection.h"
#include "support/e2e.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

constexpr char kRender[] = DUPSIFT_SOURCE_DIR "/tests/e2e/json_render.py";

// The lines of `text` that hold " | ": the archive, member and finding
// lines of a report, without its header, trailer and blank lines.
std::string column_lines(const std::string& text) {
  std::string lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.find(" | ") != std::string::npos) lines += line + "\n";
    at = end + 1;
  }
  return lines;
}

class JsonOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run_shell("command -v python3 >/dev/null && command -v jq >/dev/null") != 0) {
      GTEST_SKIP() << "python3 and jq read the JSON form back; install them to run this test";
    }
    write_config("");
    // A member name and a description with CP437 letters (0x82 is e acute).
    const std::string resume = "R\x82SUM\x82.TXT";
    c_.write("tmp/A.TXT", "aaa");
    c_.write("tmp/B.TXT", "bbbb");
    c_.write("tmp/" + resume, "r");
    ASSERT_EQ(0, run_shell("cd " + shell_quote(c_.root() + "/tmp") +
                           " && mkdir -p ../area ../other && TZ=UTC touch -t 199501011200.02 * && "
                           "zip -q -X ../area/ONE.ZIP "
                           "A.TXT B.TXT " +
                           shell_quote(resume) + " && zip -q -X ../area/THREE.ZIP A.TXT"));
    c_.write("area/TWO.ZIP", c_.read("area/ONE.ZIP"));
    c_.write("other/ONE.ZIP", c_.read("area/ONE.ZIP"));
    c_.write("area/FILES.BBS",
             "ONE.ZIP    Caf\x82 menu\r\nTWO.ZIP    a copy\r\nTHREE.ZIP\r\nGONE.ZIP   not "
             "here\r\nEMPTY.TXT  nothing\r\n");
    c_.write("area/EMPTY.TXT", "");
    c_.write("area/NOTES.TXT", "notes\n");
    c_.write("other/FILES.BBS", "ONE.ZIP  the other copy\r\n");
    for (const char* file : {"area/ONE.ZIP", "area/TWO.ZIP", "area/THREE.ZIP", "other/ONE.ZIP",
                             "area/EMPTY.TXT", "area/NOTES.TXT"}) {
      c_.touch(file, "199601021314.16");
    }
    RunResult build = c_.run({"build", "database", "main", "/Quiet"});
    ASSERT_EQ(0, build.exit_code) << build.output << build.errors;
  }

  // The two sections, their ZIP archives read by the builtin reader.
  void write_config(const std::string& extra) {
    c_.write("Dupsift.cfg", "WorkDirectory " + c_.root() + "/work\nDatabaseName MAIN\n" +
                                "DatabaseDirectory " + c_.root() + "/db\nFileSection_FILESBBS " +
                                c_.root() + "/area/FILES.BBS\nFileSection_FILESBBS " + c_.root() +
                                "/other/FILES.BBS\nArchiveExtension ZIP\nArchiveList builtin\n" +
                                extra);
  }

  // The longest section directory, the padding of a path include.
  std::string width() const { return std::to_string((c_.root() + "/other").size()); }

  // Runs the binary with its standard output in `file` under the root.
  RunResult run_into(std::vector<std::string> args, const std::string& file) {
    RunResult r = c_.run(args);
    c_.write(file, r.output);
    return r;
  }

  // What `command` (run in the root) writes on standard output.
  std::string shell_output(const std::string& command) {
    EXPECT_EQ(0, run_shell("cd " + shell_quote(c_.root()) + " && " + command + " > shell.out"))
        << command;
    return c_.read("shell.out");
  }

  Collection c_;
};

TEST_F(JsonOutputTest, DisplayObjectsHoldWhatTheTextListingShows) {
  RunResult text = c_.run({"display", "database", "main", "/Debug=1", "/Include=paths"});
  ASSERT_EQ(0, text.exit_code) << text.errors;
  RunResult json = run_into({"display", "database", "main", "/Format=JSON"}, "listing.json");
  ASSERT_EQ(0, json.exit_code) << json.errors;
  // Every archive and member, field by field, through Python's json module.
  EXPECT_EQ(text.output, shell_output("python3 " + shell_quote(kRender) + " display " + width() +
                                      " < listing.json"));

  // jq reads each line as an object of its own.
  EXPECT_EQ("ONE.ZIP\t" + c_.root() + "/area\t" + c_.root() +
                "/area/ONE.ZIP\t1996-01-02T13:14:16\tfalse\tcrc32\t3\n"
                "TWO.ZIP\t" +
                c_.root() + "/area\t" + c_.root() +
                "/area/TWO.ZIP\t1996-01-02T13:14:16\tfalse\tcrc32\t3\n"
                "THREE.ZIP\t" +
                c_.root() + "/area\t" + c_.root() +
                "/area/THREE.ZIP\t1996-01-02T13:14:16\tfalse\tcrc32\t1\n"
                "ONE.ZIP\t" +
                c_.root() + "/other\t" + c_.root() +
                "/other/ONE.ZIP\t1996-01-02T13:14:16\tfalse\tcrc32\t3\n",
            shell_output("jq -r '[.name, .section, .path, .datetime, .damaged, .crc_kind, "
                         "(.members | length)] | @tsv' listing.json"));
  // The CP437 name as UTF-8, and each member's CRC-32 that of its bytes.
  EXPECT_EQ("A.TXT 3 1995-01-01T12:00:02 " + std::to_string(0xF007732Du) +
                "\n"
                "B.TXT 4 1995-01-01T12:00:02 " +
                std::to_string(0x0F4FF68Bu) +
                "\n"
                "R\u00e9SUM\u00e9.TXT 1 1995-01-01T12:00:02 " +
                std::to_string(0x6C09FF9Du) + "\n",
            shell_output("jq -r 'select(.name == \"TWO.ZIP\") | .members[] | \"\\(.name) "
                         "\\(.size) \\(.datetime) \\(.crc)\"' listing.json"));
  EXPECT_EQ("f007732d 0f4ff68b 6c09ff9d\n",
            shell_output("python3 -c 'import zlib; print(*(\"%08x\" % zlib.crc32(d) for d in "
                         "(b\"aaa\", b\"bbbb\", b\"r\")))'"));
}

TEST_F(JsonOutputTest, ReportObjectsHoldWhatTheTextReportShows) {
  const std::vector<std::string> analyze = {"analyze",       "database",
                                            "main",          "/Report=(DUPA,DUPC,UNLI)",
                                            "/Mark=PERFECT", "/Include=(paths,descriptions)"};
  std::vector<std::string> text_args = analyze;
  text_args.push_back("/Output=report.txt");
  RunResult text = c_.run(text_args);
  ASSERT_EQ(0, text.exit_code) << text.errors;
  std::vector<std::string> json_args = analyze;
  json_args.push_back("/Format=JSON");
  RunResult json = run_into(json_args, "report.json");
  ASSERT_EQ(0, json.exit_code) << json.errors;
  // The JSON Lines alone on standard output, the messages on standard error.
  EXPECT_NE(std::string::npos, json.errors.find("Wrote 3 findings to analysis report"));

  // Every group and finding, field by field, through Python's json module.
  const std::string report = c_.read("report.txt");
  const std::string lines = column_lines(report);
  EXPECT_NE(std::string::npos, lines.find("Missing Entry: GONE.ZIP"));
  EXPECT_EQ(lines, shell_output("python3 " + shell_quote(kRender) + " report " + width() +
                                " < report.json"));

  // One object per group (per finding for UNLISTED), as the trailers count.
  EXPECT_NE(std::string::npos, report.find("Number of matching file groups: 1\n"));
  EXPECT_NE(std::string::npos, report.find("Number of matching file groups: 2\n"));
  EXPECT_NE(std::string::npos, report.find("Number of findings: 3\n"));
  EXPECT_EQ("DUPARCHIVENAMES 1\nDUPCONTENTS 2\nUNLISTED 3\n",
            shell_output("jq -r .report report.json | uniq -c | awk '{print $2, $1}'"));
  // The keys of each kind, in the order written; every value jq reads.
  EXPECT_EQ(
      "report,prefix,archives\n"
      "report,source,matches\n"
      "report,kind,name,section,path,size,datetime,damaged,address,description\n",
      shell_output("jq -r '[keys_unsorted[]] | join(\",\")' report.json | uniq"));
  EXPECT_EQ(
      "name,section,path,size,datetime,damaged,members,address,description,mark\n"
      "name,section,path,size,datetime,damaged,members,address,description,label,"
      "percent_names,percent_dates,percent_sizes,mark\n",
      shell_output("jq -r 'select(.report == \"DUPCONTENTS\") | (.source, .matches[]) | "
                   "[keys_unsorted[]] | join(\",\")' report.json | sort -u | sort -r"));
  // The perfect copies marked, the CP437 description as UTF-8, a list
  // entry without one as null; the findings with their paths on disk.
  EXPECT_EQ(
      "ONE.ZIP 0 null null Caf\u00e9 menu\n"
      "ONE.ZIP 156 perfect - the other copy\n"
      "TWO.ZIP 52 perfect - a copy\n"
      "THREE.ZIP 104 null null null\n"
      "ONE.ZIP 0 included null Caf\u00e9 menu\n",
      shell_output("jq -r 'select(.report == \"DUPCONTENTS\") | (.source, .matches[]) | "
                   "\"\\(.name) \\(.address) \\(.label) \\(.mark) "
                   "\\(.description)\"' report.json | head -5"));
  EXPECT_EQ("missing GONE.ZIP null null " + c_.root() + "/area/GONE.ZIP not here\n" +
                "empty EMPTY.TXT 0 1996-01-02T13:14:16 " + c_.root() + "/area/EMPTY.TXT nothing\n" +
                "unlisted NOTES.TXT 6 1996-01-02T13:14:16 " + c_.root() + "/area/NOTES.TXT null\n",
            shell_output("jq -r 'select(.report == \"UNLISTED\") | \"\\(.kind) \\(.name) "
                         "\\(.size) \\(.datetime) \\(.path) \\(.description)\"' report.json"));
}

TEST_F(JsonOutputTest, AnArchiveItsListNoLongerNamesHasNoDescription) {
  c_.write("other/FILES.BBS", "OTHER.ZIP  ???\r\n");
  RunResult text = c_.run({"analyze", "database", "main", "/Include=descriptions"});
  ASSERT_EQ(0, text.exit_code) << text.errors;
  EXPECT_NE(std::string::npos, text.output.find("| 01/02/1996 13:14:16 |   3 [DESC: ???]\n"));
  RunResult json = run_into({"analyze", "database", "main", "/Format=JSON"}, "names.json");
  ASSERT_EQ(0, json.exit_code) << json.errors;
  EXPECT_EQ("Caf\u00e9 menu\nnull\n",
            shell_output("jq -r '.archives[] | .description' names.json"));
}

TEST_F(JsonOutputTest, ACodePageStatementConvertsFromThatCodePage) {
  // 0x82 is e acute in CP437 and CP850 alike; 0xD5 is a dotless i in CP850
  // and a box drawing in CP437.
  c_.write("other/FILES.BBS", "ONE.ZIP  \xD5 \x82\r\n");
  write_config("CodePage CP850\n");
  RunResult json = run_into({"analyze", "database", "main", "/Format=JSON"}, "names.json");
  ASSERT_EQ(0, json.exit_code) << json.errors;
  EXPECT_EQ("\u0131 \u00e9\n",
            shell_output("jq -r '.archives[] | select(.section | endswith(\"other\")) | "
                         ".description' names.json"));

  write_config("CodePage NO-SUCH-PAGE\n");
  RunResult refused = c_.run({"display", "database", "main", "/Format=JSON"});
  EXPECT_EQ(1, refused.exit_code);
  EXPECT_EQ("", refused.output);
  EXPECT_NE(std::string::npos,
            refused.errors.find("CodePage 'NO-SUCH-PAGE' is not a code page iconv knows"))
      << refused.errors;
}

}  // namespace
}  // namespace dupsift::testing
