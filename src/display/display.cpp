#include "display/display.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "db/database.h"
#include "report/report_lines.h"
#include "util/format.h"
#include "util/ordered_output.h"

namespace dupsift {
namespace {

// A piece of the listing holds at most this many archives, or about this
// many members: small enough that a few pieces in flight cost little
// memory, large enough that handing one over costs nothing beside it.
constexpr size_t kPieceArchives = 1024;
constexpr size_t kPieceMembers = 16384;
// The threads that format pieces while the contents load goes on.
constexpr size_t kMostWorkers = 4;

void format_archives(const std::vector<ArchiveListEntry>& list, size_t begin, size_t end,
                     OutputBuffer& out) {
  for (size_t index = begin; index < end; ++index) {
    const ArchiveListEntry& entry = list[index];
    out.append("\nArchive: ");
    append_name_size_date(out, entry.record);
    append_damage_tag(out, entry.record);
    out.append('\n');
    for (const ContentsRecord& m : entry.members) {
      out.append("         ");
      append_name_size_date(out, m);
      out.append('\n');
    }
  }
}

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

bool display_database(Database& database, std::FILE* listing) {
  OutputBuffer out(listing);
  const std::vector<ArchiveListEntry>& list = database.archive_list();
  // One processor loads and writes the pieces in order; the others format.
  int processors = database.env().processor_count();
  size_t workers = processors > 1 ? std::min(kMostWorkers, static_cast<size_t>(processors - 1)) : 0;
  OrderedOutput output(
      out,
      [&list](size_t begin, size_t end, OutputBuffer& piece) {
        format_archives(list, begin, end, piece);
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
