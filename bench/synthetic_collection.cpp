/*
 * Builds a random collection of archives in memory and writes it as the three record files of a
 * database. Sections are laid out first, because an archive record stores the byte position of its
 * section's directory record. Each archive then derives from an earlier one or gets fresh members,
 * and its records are encoded into buffers that reach the disk at the end. One random engine,
 * seeded from the shape, feeds the choices, so an added or reordered draw changes the collection
 * that a given seed produces.
 */
#include "synthetic_collection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "db/records.h"
#include "platform/platform.h"
#include "util/text.h"

namespace dupsift::bench {
namespace {

// Member names whose weights fall off as 1 / (rank + offset).
class NamePool {
 public:
  // Stores running sums of the weights for draw() to search: with offset 0 they begin 1, 1.5,
  // 1.833.
  NamePool(size_t size, double offset) : cumulative_(size) {
    static const char* const kExtensions[] = {"EXE", "TXT", "DOC", "COM",
                                              "DAT", "CFG", "HLP", "BAT"};
    double sum = 0;
    names_.reserve(size);
    for (size_t rank = 0; rank < size; ++rank) {
      sum += 1.0 / (static_cast<double>(rank) + 1 + offset);
      cumulative_[rank] = sum;
      // The rank in hexadecimal keeps names distinct, and the extension cycles with it: rank 10
      // gives N0000A.DOC.
      names_.push_back(str_printf("N%05zX.%s", rank, kExtensions[rank % 8]));
    }
  }

  // Picks a point below the total weight and takes the first running sum that reaches it: with
  // sums 1, 1.5, 1.833, the point 1.2 gives rank 1.
  const std::string& draw(std::mt19937& random) const {
    std::uniform_real_distribution<double> uniform(0, cumulative_.back());
    size_t rank = static_cast<size_t>(
        std::lower_bound(cumulative_.begin(), cumulative_.end(), uniform(random)) -
        cumulative_.begin());
    // Keeps the index in range if the search runs off the end; the pool must not be empty, or
    // size() - 1 would wrap.
    return names_[std::min(rank, names_.size() - 1)];
  }

 private:
  std::vector<double> cumulative_;
  std::vector<std::string> names_;
};

// The real shape's parameters.
constexpr double kOwnNameShare = 0.47;
constexpr size_t kSharedNamesPerArchive = 2;
// Flattens the head of the distribution: rank 0 weighs 1/301 and rank 300 weighs 1/601, about
// half, where offset 0 would make it 301 times lighter.
constexpr double kSharedRankOffset = 300;
constexpr double kRealReadmeShare = 0.12;
// The stress shape's.
constexpr size_t kStressPoolSize = 20000;
constexpr double kStressReadmeShare = 0.8;

struct Archive {
  std::vector<ContentsRecord> members;
  int section = 0;
};

// Holds the random engine, the name pool and the counter of own names, which together carry state
// from one archive to the next.
class Generator {
 public:
  explicit Generator(const CollectionShape& shape)
      : shape_(shape),
        random_(shape.seed),
        pool_(shape.stress ? kStressPoolSize
                           : std::max<size_t>(1000, shape.archives * kSharedNamesPerArchive),
              shape.stress ? 0 : kSharedRankOffset) {}

  std::vector<Archive> collection() {
    std::vector<Archive> archives;
    archives.reserve(shape_.archives);
    std::uniform_real_distribution<double> share(0, 1);
    for (size_t i = 0; i < shape_.archives; ++i) {
      Archive archive;
      // One draw is compared with running sums of the shares: by default below 0.03 is a copy,
      // below 0.05 a subset, below 0.07 a version. The first archive is ordinary, having nothing
      // to derive from.
      double kind = share(random_);
      if (!archives.empty() && kind < shape_.copy_share) {
        archive.members = earlier(archives).members;
      } else if (!archives.empty() && kind < shape_.copy_share + shape_.subset_share) {
        // The reference stays valid because nothing is appended to archives until this archive is
        // finished.
        const std::vector<ContentsRecord>& whole = earlier(archives).members;
        for (const ContentsRecord& m : whole) {
          if (share(random_) < 0.75) archive.members.push_back(m);
        }
        // A subset holds two members at least.
        if (archive.members.size() < 2 && whole.size() >= 2) {
          archive.members.assign(whole.begin(), whole.begin() + 2);
        }
        // Still short only when the source itself has fewer than two members; fresh members then
        // replace those kept.
        if (archive.members.size() < 2) archive.members = ordinary_members();
      } else if (!archives.empty() &&
                 kind < shape_.copy_share + shape_.subset_share + shape_.version_share) {
        archive.members = earlier(archives).members;
        for (ContentsRecord& m : archive.members) {
          if (share(random_) < 0.5) stamp(&m);
        }
      } else {
        archive.members = ordinary_members();
      }
      // Needs at least one section, as the remainder by zero is undefined.
      archive.section = static_cast<int>(random_() % static_cast<unsigned>(shape_.sections));
      archives.push_back(std::move(archive));
    }
    return archives;
  }

 private:
  // Callers check first that archives is not empty. The source may itself be a derived archive.
  const Archive& earlier(const std::vector<Archive>& archives) {
    return archives[random_() % archives.size()];
  }

  // A new size and date, as a newer release of the same file has.
  void stamp(ContentsRecord* m) {
    // Drawing the logarithm evenly gives each power of ten the same share: the midpoint of the
    // range is 10,000 bytes, not 500,000.
    std::uniform_real_distribution<double> magnitude(std::log(100.0), std::log(1000000.0));
    m->size = static_cast<int32_t>(std::exp(magnitude(random_)));
    m->year = static_cast<int16_t>(1988 + random_() % 12);
    m->month = static_cast<int16_t>(1 + random_() % 12);
    // Stopping at 28 makes the day valid in every month.
    m->day = static_cast<int16_t>(1 + random_() % 28);
    m->hour = static_cast<int16_t>(random_() % 24);
    m->minute = static_cast<int16_t>(random_() % 60);
    // Even seconds from 0 to 58, the two-second resolution of DOS timestamps.
    m->second = static_cast<int16_t>(2 * (random_() % 30));
  }

  void add(std::vector<ContentsRecord>* members, const std::string& name) {
    ContentsRecord m;
    copy_to_field(m.name, kNameFieldSize, name);
    stamp(&m);
    members->push_back(m);
  }

  std::vector<ContentsRecord> ordinary_members() {
    std::vector<ContentsRecord> members;
    std::uniform_real_distribution<double> share(0, 1);
    std::unordered_set<std::string> taken;
    if (share(random_) < 0.9) add(&members, "FILE_ID.DIZ");
    static const char* const kReadmes[] = {"README.TXT", "README.1ST", "READ.ME", "README"};
    double readme_share = shape_.stress ? kStressReadmeShare : kRealReadmeShare;
    if (share(random_) < readme_share) add(&members, kReadmes[random_() % 4]);
    for (const ContentsRecord& m : members) taken.insert(m.name);
    // A name already taken uses up a try without adding a member, so the limit ends the loop even
    // when the pool has too few names left; the archive may then stay short of shape_.members.
    for (int tries = 0; static_cast<int>(members.size()) < shape_.members && tries < 1000;
         ++tries) {
      if (!shape_.stress && share(random_) < kOwnNameShare) {
        // Needs no entry in taken: the counter never repeats, and the U prefix keeps these names
        // apart from the pool's N names.
        add(&members, str_printf("U%07zX.DAT", ++own_names_));
        continue;
      }
      const std::string& name = pool_.draw(random_);
      if (taken.insert(name).second) add(&members, name);
    }
    return members;
  }

  CollectionShape shape_;
  std::mt19937 random_;
  NamePool pool_;
  size_t own_names_ = 0;  // the names held by one ordinary archive so far
};

bool write_file(platform::Env& env, const std::string& path, const std::vector<uint8_t>& bytes) {
  std::unique_ptr<platform::File> file = env.open_file(path, platform::OpenMode::kCreate);
  return file && file->write(bytes.data(), bytes.size()) && file->flush();
}

}  // namespace

bool write_synthetic_database(platform::Env& env, const std::string& directory,
                              const std::string& name, const CollectionShape& shape,
                              DatabaseDefinition* definition) {
  definition->name = name;
  definition->directory = directory;
  definition->sections.clear();
  std::vector<uint8_t> directory_bytes, archive_bytes, contents_bytes;
  for (int s = 0; s < shape.sections; ++s) {
    FileSectionDefinition section;
    section.directory = str_printf("/srv/bbs/area%02d", s + 1);
    section.filesbbs_path = section.directory + "/FILES.BBS";
    // The offset is taken before the buffer grows, so the first section is at 0 and the second at
    // kDirectoryRecordSize.
    section.record_position = static_cast<int32_t>(directory_bytes.size());
    definition->sections.push_back(section);
    DirectoryRecord record;
    copy_to_field(record.filesbbs_path, kPathFieldSize, section.filesbbs_path);
    copy_to_field(record.directory, kPathFieldSize, section.directory);
    record.record_position = section.record_position;
    directory_bytes.resize(directory_bytes.size() + kDirectoryRecordSize);
    // data() is fetched after the resize, which may have moved the buffer.
    encode_directory_record(record, directory_bytes.data() + record.record_position);
  }

  Generator generator(shape);
  std::vector<Archive> archives = generator.collection();
  for (size_t i = 0; i < archives.size(); ++i) {
    const Archive& archive = archives[i];
    ArchiveRecord record;
    copy_to_field(record.name, kNameFieldSize, str_printf("A%06zu.ZIP", i));
    int64_t size = 0;
    // Requires a member in every archive, which holds while shape.members is above zero. The
    // search below takes the latest date, and the first member on a tie.
    const ContentsRecord* newest = &archive.members.front();
    for (const ContentsRecord& m : archive.members) {
      size += m.size;
      auto when = [](const ContentsRecord& r) {
        return std::tuple(r.year, r.month, r.day, r.hour, r.minute, r.second);
      };
      if (when(m) > when(*newest)) newest = &m;
    }
    // The archive is taken as 60 % of its members' total, so 1,000 and 4,000 bytes give 3,000. The
    // sum is 64-bit and capped before it is narrowed.
    record.size = static_cast<int32_t>(std::min<int64_t>(size * 6 / 10, INT32_MAX));
    record.year = newest->year;
    record.month = newest->month;
    record.day = newest->day;
    record.hour = newest->hour;
    record.minute = newest->minute;
    record.second = newest->second;
    record.member_count = static_cast<int16_t>(archive.members.size());
    record.directory_position = definition->sections[archive.section].record_position;
    // Taken before the members are appended, so it marks the start of their contiguous run, which
    // member_count then measures.
    record.contents_position = static_cast<int32_t>(contents_bytes.size());
    record.record_position = static_cast<int32_t>(archive_bytes.size());
    for (const ContentsRecord& m : archive.members) {
      contents_bytes.resize(contents_bytes.size() + kContentsRecordSize);
      encode_contents_record(m,
                             contents_bytes.data() + contents_bytes.size() - kContentsRecordSize);
    }
    archive_bytes.resize(archive_bytes.size() + kArchiveRecordSize);
    encode_archive_record(record, archive_bytes.data() + record.record_position);
  }

  std::string stem = directory + "/" + to_lower(name);
  // Stops at the first failure, leaving files already written in place and the definition filled
  // in.
  return write_file(env, stem + ".dir", directory_bytes) &&
         write_file(env, stem + ".arc", archive_bytes) &&
         write_file(env, stem + ".con", contents_bytes);
}

}  // namespace dupsift::bench
