/*
 * Turns the groups and findings of an analysis into output, as report text or as one JSON object
 * per line, and picks between the two at construction. A run calls header, then the group or
 * finding methods, then trailer on the one object it was given. Group lines collect in the
 * writer's buffer, while the text header and trailer print straight to the same stream, so those
 * two flush the buffer first. The JSON form builds each object completely before appending it to
 * the buffer, and its trailer does no more than flush.
 */
#include "analysis/report_form.h"

#include <string>
#include <string_view>

#include "analysis/contents_report.h"
#include "report/json_lines.h"
#include "report/report_lines.h"
#include "util/format.h"
#include "util/text.h"

namespace dupsift {
namespace {

// The text report, which PURGE reads back.
class TextForm : public ReportForm {
 public:
  // The base class gets the same stream for its buffered writer, so report_ is a second way to one
  // file. Settings are held by reference and must outlive the form.
  TextForm(const Settings& settings, Database& database, std::FILE* report)
      : ReportForm(settings, database, report), settings_(settings), report_(report) {}

  void header(ReportType type, int unproven_comparisons) override {
    // The fprintf calls below bypass the writer's buffer. Without this flush, lines still held
    // there would come out after the header.
    flush();
    switch (type) {
      case ReportType::kDuplicateNames:
        // clang-format off
        std::fprintf(report_, "\n  ==============================================================================\n");
        std::fprintf(report_, "  Archive FileName Analysis Report\n\n");
        std::fprintf(report_, "  Report contents:  All archive filenames that are identical to\n");
        std::fprintf(report_, "                    %d characters.\n", settings_.Basenum);
        std::fprintf(report_, "  ==============================================================================\n\n");
        // clang-format on
        return;
      case ReportType::kDuplicateContents:
        write_contents_header(settings_, report_, unproven_comparisons);
        return;
      case ReportType::kUnlistedFiles:
        // clang-format off
        std::fprintf(report_, "\n  ==============================================================================\n");
        std::fprintf(report_, "  Unlisted File Analysis Report\n\n");
        std::fprintf(report_, "  Report contents:  Files of each section that its FILES.BBS does not list,\n");
        std::fprintf(report_, "                    entries whose file is missing and listed files of\n");
        std::fprintf(report_, "                    0 bytes.\n");
        std::fprintf(report_, "  ==============================================================================\n");
        // clang-format on
        return;
      // An unknown type leaves the report as it is, apart from the flush above.
      case ReportType::kUnknown:
        return;
    }
  }

  // Both bounds are inclusive: first 3 and last 5 write three lines. The blank line in front sets
  // the group off from what precedes it.
  void name_group(const std::vector<ArchiveListEntry>& list, size_t first, size_t last) override {
    OutputBuffer& report = writer().out();
    report.append('\n');
    for (size_t i = first; i <= last; ++i) {
      append_name_line(report, list[i].record);
      // The includes go into the buffer that `report` refers to, behind the name columns, so the
      // newline has to wait until they are appended. Looking up a description may flush the line
      // while it is still unfinished; the rest then follows it in the stream.
      writer().write_archive_includes(list[i]);
      report.append('\n');
    }
  }

  void match_group(const std::vector<ArchiveListEntry>& list, const MatchGroup& group,
                   const std::vector<bool>& marked) override {
    write_match_group(writer(), list, group, marked);
  }

  void section_findings(const FileSectionDefinition& section,
                        const std::vector<SectionFinding>& findings) override {
    OutputBuffer& out = writer().out();
    out.append('\n');
    for (const SectionFinding& finding : findings) {
      append_finding_line(out, finding.kind, finding.name, finding.size, finding.date_time,
                          section.directory);
      // The description ends the line and depends on the setting alone here, whatever the
      // finding's kind.
      if (settings_.IncludeDescriptions != 0) append_description_include(out, finding.description);
      out.append('\n');
    }
  }

  void trailer(ReportType type, int count, int64_t redundant) override {
    // The last groups may still be in the buffer; they must reach the stream before the closing
    // lines are printed directly.
    flush();
    switch (type) {
      case ReportType::kDuplicateNames:
        // clang-format off
        std::fprintf(report_, "\n  Number of matching file groups: %d\n\n", count);
        std::fprintf(report_, "  ------------------------------| End of Report |-------------------------------\n");
        // clang-format on
        return;
      case ReportType::kDuplicateContents:
        write_contents_trailer(report_, count, redundant);
        return;
      case ReportType::kUnlistedFiles:
        // clang-format off
        std::fprintf(report_, "\n  Number of findings: %d\n\n", count);
        std::fprintf(report_, "  ------------------------------| End of Report |-------------------------------\n");
        // clang-format on
        return;
      case ReportType::kUnknown:
        return;
    }
  }

 private:
  const Settings& settings_;
  std::FILE* report_;
};

// JSON Lines: one object per group or finding, nothing before or after.
class JsonForm : public ReportForm {
 public:
  JsonForm(const Settings& settings, Database& database, std::FILE* report)
      : ReportForm(settings, database, report),
        settings_(settings),
        database_(database),
        json_(settings.CodePage) {}

  // Stays empty because each line of this form has to parse as an object of its own; a heading
  // would break a script that reads line by line.
  void header(ReportType, int) override {}

  void name_group(const std::vector<ArchiveListEntry>& list, size_t first, size_t last) override {
    Json group;
    group["report"] = "DUPARCHIVENAMES";
    // The prefix comes from the first archive alone, which can stand for the group because its
    // names agree in that part. The view points into the list's record and copies nothing.
    std::string_view name = field_view(list[first].record.name, kNameFieldSize);
    // A negative Basenum would become a huge size_t in the cast, so the name then stays whole.
    // Otherwise substr stops at the name's end: with Basenum 8, a name of 5 characters is kept in
    // full, and Basenum 0 gives an empty prefix. The cut is made on the stored bytes, before
    // json_.text converts them.
    if (settings_.Basenum >= 0) {
      name = name.substr(0, static_cast<size_t>(settings_.Basenum));
    }
    group["prefix"] = json_.text(name);
    Json archives = Json::array();
    for (size_t i = first; i <= last; ++i) {
      // The count is the one in the archive's record, unlike in match_group, which passes the
      // count its group line carries.
      archives.push_back(archive_object(list[i], list[i].record.member_count));
    }
    group["archives"] = std::move(archives);
    append_json_line(writer().out(), group);
  }

  void match_group(const std::vector<ArchiveListEntry>& list, const MatchGroup& group,
                   const std::vector<bool>& marked) override {
    // Takes an index into group.lines, not an archive number. An unmarked line gets null rather
    // than no key, so the objects keep the same shape.
    auto mark_of = [&](size_t k) {
      return shows_mark(group, k, marked) ? Json("-") : Json(nullptr);
    };
    Json object;
    object["report"] = "DUPCONTENTS";
    const GroupLine& source = group.lines[0];
    Json source_object = archive_object(list[source.archive], static_cast<int64_t>(source.members));
    source_object["mark"] = mark_of(0);
    object["source"] = std::move(source_object);
    Json matches = Json::array();
    for (size_t k = 1; k < group.lines.size(); ++k) {
      const GroupLine& line = group.lines[k];
      Json match = archive_object(list[line.archive], static_cast<int64_t>(line.members));
      match["label"] = label_of(line.label);
      match["percent_names"] = line.name_percent;
      match["percent_dates"] = line.date_percent;
      match["percent_sizes"] = line.size_percent;
      match["mark"] = mark_of(k);
      matches.push_back(std::move(match));
    }
    object["matches"] = std::move(matches);
    append_json_line(writer().out(), object);
  }

  void section_findings(const FileSectionDefinition& section,
                        const std::vector<SectionFinding>& findings) override {
    for (const SectionFinding& finding : findings) {
      // A missing entry has no file behind it, which decides below how its name is converted, how
      // its path is built and whether size and date are null.
      const bool missing = finding.kind == FindingKind::kMissing;
      Json object;
      object["report"] = "UNLISTED";
      object["kind"] = finding.kind == FindingKind::kUnlisted ? "unlisted"
                       : missing                              ? "missing"
                                                              : "empty";
      // A name on disk is a path's last part; a missing entry's is text of
      // its list.
      object["name"] = missing ? json_.text(finding.name) : json_.path(finding.name);
      object["section"] = json_.path(section.directory);
      // A name on disk may hold any byte but a slash; a missing entry's is
      // found as a listed name is.
      object["path"] =
          json_.path(missing ? database_.env().resolve(join_path(section.directory, finding.name))
                             : database_.env().resolve(section.directory) + "/" + finding.name);
      // The explicit Json around both arms is needed, since a bare nullptr and a number have no
      // common type for the conditional.
      object["size"] = missing ? Json(nullptr) : Json(finding.size);
      object["datetime"] = missing ? Json(nullptr) : json_date_time(finding.date_time);
      // A finding has no archive record to take these from; the fixed values keep its keys in line
      // with those of an archive object.
      object["damaged"] = false;
      object["address"] = nullptr;
      object["description"] = finding.kind == FindingKind::kUnlisted
                                  ? Json(nullptr)
                                  : Json(json_.text(finding.description));
      append_json_line(writer().out(), object);
    }
  }

  void trailer(ReportType, int, int64_t) override { flush(); }

 private:
  // The strings are part of the output that scripts read. With no default case, a compiler can
  // warn when a new label is not handled; kNone falls out of the switch to null.
  static Json label_of(MatchLabel label) {
    switch (label) {
      case MatchLabel::kPerfect:
        return "perfect";
      case MatchLabel::kIncluded:
        return "included";
      case MatchLabel::kPercentages:
        return "percentages";
      case MatchLabel::kNone:
        break;
    }
    return nullptr;
  }

  // An archive of a group with `members`, the count its line shows.
  Json archive_object(const ArchiveListEntry& entry, int64_t members) {
    const ArchiveRecord& a = entry.record;
    // Null when no directory record is found for the archive. Section, path and description all
    // depend on it and become null together, while the record's own fields are still written.
    const DirectoryRecord* directory = database_.find_directory_record(a);
    Json object;
    object["name"] = json_.name(a.name);
    if (directory == nullptr) {
      object["section"] = nullptr;
      object["path"] = nullptr;
    } else {
      std::string section = directory->directory_text();
      object["section"] = json_.path(section);
      object["path"] = json_.path(database_.env().resolve(join_path(section, a.name_text())));
    }
    object["size"] = a.size;
    object["datetime"] = json_date_time(a.date_time());
    object["damaged"] = a.damaged();
    object["members"] = members;
    object["address"] = a.record_position;
    // Looked up whatever IncludeDescriptions says, unlike in the text form. This may flush the
    // writer's buffer, which is harmless to the output because the object being built is not in it
    // yet.
    const std::string* description =
        directory == nullptr ? nullptr : writer().listed_description(entry, *directory);
    object["description"] = description != nullptr ? Json(json_.text(*description)) : Json(nullptr);
    return object;
  }

  const Settings& settings_;
  Database& database_;
  const JsonText json_;
};

}  // namespace

// Every Form other than kJson gives the text report. The form keeps references to settings and
// database and the stream pointer, so all three must stay valid until it is destroyed.
std::unique_ptr<ReportForm> make_report_form(const Settings& settings, Database& database,
                                             std::FILE* report) {
  if (settings.Form == OutputFormat::kJson) {
    return std::make_unique<JsonForm>(settings, database, report);
  }
  return std::make_unique<TextForm>(settings, database, report);
}

}  // namespace dupsift
