#include "display/display.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "db/database.h"
#include "report/json_lines.h"
#include "report/report_lines.h"
#include "util/format.h"
#include "util/ordered_output.h"
#include "util/text.h"

namespace dupsift {
namespace {

// A piece of the listing holds at most this many archives, or about this
// many members: small enough that a few pieces in flight cost little
// memory, large enough that handing one over costs nothing beside it.
constexpr size_t kPieceArchives = 1024;
constexpr size_t kPieceMembers = 16384;
// The threads that format pieces while the contents load goes on.
constexpr size_t kMostWorkers = 4;

// What every piece of the listing is formatted with.
class ArchiveForm {
 public:
  ArchiveForm(const Settings& settings, Database& database)
      : settings_(settings),
        database_(database),
        path_width_(database.longest_directory_length()),
        json_(settings.CodePage) {}

  void format(const std::vector<ArchiveListEntry>& list, size_t begin, size_t end,
              OutputBuffer& out) const {
    for (size_t index = begin; index < end; ++index) {
      if (settings_.Form == OutputFormat::kJson) {
        append_json_line(out, json_archive(list[index]));
      } else {
        format_text(list[index], out);
      }
    }
  }

 private:
  std::string_view directory_of(const ArchiveListEntry& entry) const {
    const DirectoryRecord* directory = database_.find_directory_record(entry.record);
    if (directory == nullptr) return {};
    return std::string_view(directory->directory, strnlen(directory->directory, kPathFieldSize));
  }

  void format_text(const ArchiveListEntry& entry, OutputBuffer& out) const {
    const bool debug = settings_.Debug != 0;
    const CrcKind kind = entry.record.crc_kind();
    out.append("\nArchive: ");
    append_name_size_date(out, entry.record);
    append_damage_tag(out, entry.record);
    if (debug) {
      out.append(kind == CrcKind::kCrc32   ? " [CRC-32]"
                 : kind == CrcKind::kCrc16 ? " [CRC-16]"
                                           : " [NO CRC]");
    }
    if (settings_.IncludePaths != 0) {
      std::string_view directory = directory_of(entry);
      append_path_include(out, directory.empty() ? std::string_view("???") : directory,
                          path_width_);
    }
    out.append('\n');
    for (const ContentsRecord& m : entry.members) {
      out.append("         ");
      append_name_size_date(out, m);
      if (debug && kind != CrcKind::kNone) {
        out.append(str_printf(" [CRC:%0*X]", kind == CrcKind::kCrc32 ? 8 : 4,
                              static_cast<unsigned>(m.crc)));
      }
      out.append('\n');
    }
  }

  Json json_archive(const ArchiveListEntry& entry) const {
    const ArchiveRecord& a = entry.record;
    std::string_view directory = directory_of(entry);
    Json object;
    object["name"] = json_.name(a.name);
    if (directory.empty()) {
      object["section"] = nullptr;
      object["path"] = nullptr;
    } else {
      object["section"] = json_.path(directory);
      object["path"] = json_.path(database_.env().resolve(
          join_path(directory, std::string_view(a.name, strnlen(a.name, kNameFieldSize)))));
    }
    object["size"] = a.size;
    object["datetime"] = json_date_time(a.date_time());
    object["damaged"] = a.damaged();
    const CrcKind kind = a.crc_kind();
    object["crc_kind"] = json_crc_kind(kind);
    Json members = Json::array();
    for (const ContentsRecord& m : entry.members) {
      Json member;
      member["name"] = json_.name(m.name);
      member["size"] = static_cast<int32_t>(m.size);
      member["datetime"] = json_date_time(m.date_time());
      if (kind == CrcKind::kNone) {
        member["crc"] = nullptr;
      } else {
        member["crc"] = static_cast<uint32_t>(m.crc);
      }
      members.push_back(std::move(member));
    }
    object["members"] = std::move(members);
    return object;
  }

  const Settings& settings_;
  Database& database_;
  const int path_width_;
  const JsonText json_;
};

// Hands the archives to the output in pieces as their members are loaded.
class Listing : public ContentsLoadObserver {
 public:
  Listing(Database& database, OrderedOutput& output) : database_(database), output_(output) {}

  bool loaded(size_t index) override {
    // A stop signal ends the listing after a whole archive.
    if (database_.env().stop_signal() != 0) {
      stopped_ = true;
      return false;
    }
    end_ = index + 1;
    members_ += database_.archive_list()[index].members.size();
    if (end_ - begin_ >= kPieceArchives || members_ >= kPieceMembers) hand_over();
    return true;
  }
  // The lines before a fault go out before its message.
  void before_fault() override {
    hand_over();
    output_.drain();
  }
  // Hands over the archives loaded since the last piece.
  void hand_over() {
    if (end_ > begin_) output_.add(begin_, end_);
    begin_ = end_;
    members_ = 0;
  }
  bool stopped() const { return stopped_; }

 private:
  Database& database_;
  OrderedOutput& output_;
  size_t begin_ = 0;  // the first archive not handed over
  size_t end_ = 0;    // after the last archive loaded
  size_t members_ = 0;
  bool stopped_ = false;
};

}  // namespace

bool display_database(const Settings& settings, Database& database, std::FILE* listing) {
  OutputBuffer out(listing);
  const std::vector<ArchiveListEntry>& list = database.archive_list();
  const ArchiveForm form(settings, database);
  // One processor loads and writes the pieces in order; the others format.
  int processors = database.env().processor_count();
  size_t workers = processors > 1 ? std::min(kMostWorkers, static_cast<size_t>(processors - 1)) : 0;
  OrderedOutput output(
      out,
      [&list, &form](size_t begin, size_t end, OutputBuffer& piece) {
        form.format(list, begin, end, piece);
      },
      workers, 2 * workers + 2);
  Listing pieces(database, output);
  bool loaded = database.load_contents_database(&pieces);
  pieces.hand_over();
  output.drain();
  return loaded && !pieces.stopped();
}

}  // namespace dupsift
