#include "display/display.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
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
// The threads that format pieces while the contents load goes on; the JSON
// form, whose objects cost about three times the text's lines to make,
// takes more of them.
constexpr size_t kMostWorkers = 4;
constexpr size_t kMostJsonWorkers = 12;

// The section directory of an archive, or "" when its record names none.
std::string_view directory_of(const Database& database, const ArchiveListEntry& entry) {
  const DirectoryRecord* directory = database.find_directory_record(entry.record);
  if (directory == nullptr) return {};
  return field_view(directory->directory, kPathFieldSize);
}

// What every piece of the listing is formatted with: the text lines or the
// JSON objects, of the same archives. Called on several threads at once.
class ListingForm {
 public:
  virtual ~ListingForm() = default;
  virtual void format(const std::vector<ArchiveListEntry>& list, size_t begin, size_t end,
                      OutputBuffer& out) const = 0;
};

class TextListing : public ListingForm {
 public:
  TextListing(const Settings& settings, const Database& database)
      : settings_(settings),
        database_(database),
        path_width_(database.longest_directory_length()) {}

  void format(const std::vector<ArchiveListEntry>& list, size_t begin, size_t end,
              OutputBuffer& out) const override {
    for (size_t index = begin; index < end; ++index) format_archive(list[index], out);
  }

 private:
  void format_archive(const ArchiveListEntry& entry, OutputBuffer& out) const {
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
      std::string_view directory = directory_of(database_, entry);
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

  const Settings& settings_;
  const Database& database_;
  const int path_width_;
};

class JsonListing : public ListingForm {
 public:
  JsonListing(const Settings& settings, Database& database)
      : database_(database), json_(settings.CodePage) {}

  void format(const std::vector<ArchiveListEntry>& list, size_t begin, size_t end,
              OutputBuffer& out) const override {
    JsonScratch scratch;
    for (size_t index = begin; index < end; ++index) {
      fill(list[index], scratch);
      append_json_line(out, scratch.object);
    }
  }

 private:
  // The object of each archive of a piece is filled in place in one
  // object, its values reached by their place among its keys and its
  // members moved to and from `spare` as their number changes: after the
  // first few archives nothing is allocated but the line.
  enum ArchiveKey { kName, kSection, kPath, kSize, kDateTime, kDamaged, kCrcKind, kMembers };
  enum MemberKey { kMemberName, kMemberSize, kMemberDateTime, kMemberCrc };
  struct JsonScratch {
    Json object = {{"name", ""},          {"section", nullptr},      {"path", nullptr},
                   {"size", 0},           {"datetime", nullptr},     {"damaged", false},
                   {"crc_kind", nullptr}, {"members", Json::array()}};
    std::vector<Json> spare;
  };
  static Json& value(Json& object, int key) {
    Json::object_t& pairs = object.get_ref<Json::object_t&>();
    return (pairs.begin() + key)->second;
  }

  void fill(const ArchiveListEntry& entry, JsonScratch& scratch) const {
    const ArchiveRecord& a = entry.record;
    std::string_view directory = directory_of(database_, entry);
    Json& object = scratch.object;
    std::string_view name = field_view(a.name, kNameFieldSize);
    set_json_string(value(object, kName), [&](std::string* out) { json_.append_text(name, out); });
    if (directory.empty()) {
      value(object, kSection) = nullptr;
      value(object, kPath) = nullptr;
    } else {
      set_json_string(value(object, kSection),
                      [&](std::string* out) { json_.append_path(directory, out); });
      const std::string path = database_.env().resolve(join_path(directory, name));
      set_json_string(value(object, kPath),
                      [&](std::string* out) { json_.append_path(path, out); });
    }
    value(object, kSize) = a.size;
    set_json_date_time(value(object, kDateTime), a.date_time());
    value(object, kDamaged) = a.damaged();
    const CrcKind kind = a.crc_kind();
    value(object, kCrcKind) = json_crc_kind(kind);
    Json::array_t& members = value(object, kMembers).get_ref<Json::array_t&>();
    while (members.size() > entry.members.size()) {
      scratch.spare.push_back(std::move(members.back()));
      members.pop_back();
    }
    while (members.size() < entry.members.size()) {
      if (scratch.spare.empty()) {
        members.push_back({{"name", ""}, {"size", 0}, {"datetime", nullptr}, {"crc", nullptr}});
      } else {
        members.push_back(std::move(scratch.spare.back()));
        scratch.spare.pop_back();
      }
    }
    for (size_t k = 0; k < entry.members.size(); ++k) {
      const ContentsRecord& m = entry.members[k];
      Json& member = members[k];
      std::string_view member_name = field_view(m.name, kNameFieldSize);
      set_json_string(value(member, kMemberName),
                      [&](std::string* out) { json_.append_text(member_name, out); });
      value(member, kMemberSize) = static_cast<int32_t>(m.size);
      set_json_date_time(value(member, kMemberDateTime), m.date_time());
      if (kind == CrcKind::kNone) {
        value(member, kMemberCrc) = nullptr;
      } else {
        value(member, kMemberCrc) = static_cast<uint32_t>(m.crc);
      }
    }
  }

  Database& database_;  // its environment finds each path on disk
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
  std::unique_ptr<const ListingForm> form;
  if (settings.Form == OutputFormat::kJson) {
    form = std::make_unique<JsonListing>(settings, database);
  } else {
    form = std::make_unique<TextListing>(settings, database);
  }
  // One processor loads and writes the pieces in order; the others format.
  int processors = database.env().processor_count();
  const size_t most = settings.Form == OutputFormat::kJson ? kMostJsonWorkers : kMostWorkers;
  size_t workers = processors > 1 ? std::min(most, static_cast<size_t>(processors - 1)) : 0;
  OrderedOutput output(
      out,
      [&list, &form](size_t begin, size_t end, OutputBuffer& piece) {
        form->format(list, begin, end, piece);
      },
      workers, 2 * workers + 2,
      [&database](std::function<void()> body) {
        return database.env().start_thread(std::move(body));
      });
  Listing pieces(database, output);
  bool loaded = database.load_contents_database(&pieces);
  pieces.hand_over();
  output.drain();
  return loaded && !pieces.stopped();
}

}  // namespace dupsift
