#include "analysis/member_index.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/platform.h"
#include "util/ordered_work.h"
#include "util/release.h"

namespace dupsift {
namespace {

// A member name read as a key: its field up to the terminator, as three
// words with zeros after the terminator, so that two names are the same
// exactly when their keys are, and the hash of the key.
struct NameKey {
  uint64_t words[3];
  uint64_t hash;
};
static_assert(kNameFieldSize <= sizeof NameKey::words);

NameKey name_key(const ContentsRecord& member) {
  NameKey key;
  const char* field = member.name;
  if constexpr (std::endian::native == std::endian::little &&
                offsetof(ContentsRecord, name) + sizeof key.words <= sizeof(ContentsRecord)) {
    // The field and the bytes after it in the record are read at once, and
    // every byte from the terminator on is cleared.
    std::memcpy(key.words, field, sizeof key.words);
    size_t length = strnlen(field, kNameFieldSize);
    for (size_t k = 0; k < 3; ++k) {
      size_t kept = length > 8 * k ? std::min<size_t>(8, length - 8 * k) : 0;
      key.words[k] &= kept == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * kept)) - 1;
    }
  } else {
    char bytes[sizeof NameKey::words] = {};
    const char* end = std::find(field, field + kNameFieldSize, '\0');
    std::copy(field, end, bytes);
    std::memcpy(key.words, bytes, sizeof bytes);
  }
  uint64_t hash = key.words[0] * 0x9E3779B97F4A7C15ull;
  hash = (hash ^ (hash >> 29) ^ key.words[1]) * 0xC2B2AE3D27D4EB4Full;
  hash = (hash ^ (hash >> 32) ^ key.words[2]) * 0x165667B19E3779F9ull;
  key.hash = hash ^ (hash >> 31);
  return key;
}

// The names are numbered in partitions chosen by the top bits of their
// hashes, each on its own thread with a table small enough for the cache;
// a name's number is its partition's first number and its place among the
// partition's names in the order their first members stand in the list.
// The numbers are thus the same on any number of threads.
constexpr int kPartitionBits = 8;
constexpr size_t kPartitions = size_t{1} << kPartitionBits;

size_t partition_of(uint64_t hash) { return static_cast<size_t>(hash >> (64 - kPartitionBits)); }

// The names of one partition, numbered from 0 as they are first met, in an
// open-addressing table of their numbers beside their keys.
class PartitionNames {
 public:
  uint32_t number(const NameKey& key) {
    if (2 * (keys_.size() + 1) > slots_.size()) grow();
    size_t at = slot_of(key.hash);
    while (slots_[at] != 0) {
      const uint64_t* words = keys_[slots_[at] - 1].words;
      if (words[0] == key.words[0] && words[1] == key.words[1] && words[2] == key.words[2]) {
        return slots_[at] - 1;
      }
      at = (at + 1) & (slots_.size() - 1);
    }
    keys_.push_back(key);
    slots_[at] = static_cast<uint32_t>(keys_.size());
    return static_cast<uint32_t>(keys_.size() - 1);
  }
  size_t size() const { return keys_.size(); }

 private:
  // The low bits of the hash: the top ones chose the partition.
  size_t slot_of(uint64_t hash) const { return static_cast<size_t>(hash) & (slots_.size() - 1); }
  void grow() {
    slots_.assign(std::max<size_t>(1024, 2 * slots_.size()), 0);
    for (size_t k = 0; k < keys_.size(); ++k) {
      size_t at = slot_of(keys_[k].hash);
      while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = static_cast<uint32_t>(k + 1);
    }
  }

  std::vector<uint32_t> slots_;  // a name's number plus one; 0 marks an empty slot
  std::vector<NameKey> keys_;    // by number
};

// Runs `run(block)` for every block from 0 to `blocks` on `threads`
// threads (the caller's among them), and returns when all are done.
template <typename Run>
void for_each_block(size_t blocks, size_t threads, const StartThread& start, const Run& run) {
  OrderedWork<size_t, char> work([&run](size_t& block, char&) { run(block); },
                                 threads > 1 ? threads - 1 : 0, blocks, start);
  for (size_t block = 0; block < blocks; ++block) work.submit(block);
  work.finish();
  for (size_t block = 0; block < blocks; ++block) work.take();
}

}  // namespace

void MemberIndex::build(Database& database, std::vector<ArchiveListEntry>& list,
                        const IgnoreList& ignored, size_t threads,
                        const StartThread& start_thread) {
  size_t count = list.size();
  unavailable_count_ = 0;
  std::vector<const std::vector<ContentsRecord>*> member_lists(count, nullptr);
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::vector<ContentsRecord>* members = nullptr;
    if (database.get_archive_members(list[i], &members)) {
      if (members->size() > UINT16_MAX) throw std::bad_alloc();
      member_lists[i] = members;
      total += members->size();
    } else {
      ++unavailable_count_;
    }
  }

  // Archives, names and members are numbered in 32 bits, which holds more
  // than fit in memory in practice.
  if (total > UINT32_MAX || count >= UINT32_MAX) throw std::bad_alloc();
  // A small collection is indexed sooner than threads are started.
  constexpr size_t kMembersForThreads = 16384;
  if (total < kMembersForThreads) threads = 1;
  // Each member's global place (its archive's first plus its position),
  // and the archives cut in blocks for the threads.
  std::vector<uint32_t> firsts(count + 1, 0);
  for (size_t i = 0; i < count; ++i) {
    firsts[i + 1] =
        firsts[i] + static_cast<uint32_t>(member_lists[i] ? member_lists[i]->size() : 0);
  }
  const size_t blocks = std::min<size_t>(count, 4 * kPartitions);
  auto block_archives = [&](size_t block, size_t* begin, size_t* end) {
    *begin = count * block / blocks;
    *end = count * (block + 1) / blocks;
  };
  // The partition of every member's name, and how many of each partition
  // every block holds.
  // Left unset until the threads write them, so that their pages are first
  // touched there.
  std::unique_ptr<uint8_t[]> partitions(new uint8_t[total]);
  std::vector<uint32_t> counts(blocks * kPartitions, 0);
  for_each_block(blocks, threads, start_thread, [&](size_t block) {
    size_t begin, end;
    block_archives(block, &begin, &end);
    uint32_t* counted = &counts[block * kPartitions];
    for (size_t i = begin; i < end; ++i) {
      if (member_lists[i] == nullptr) continue;
      uint32_t at = firsts[i];
      for (const ContentsRecord& m : *member_lists[i]) {
        size_t partition = partition_of(name_key(m).hash);
        partitions[at++] = static_cast<uint8_t>(partition);
        ++counted[partition];
      }
    }
  });
  // Each partition's members in list order: partition by partition, block
  // by block.
  std::vector<uint32_t> starts(blocks * kPartitions);
  std::vector<uint32_t> partition_begin(kPartitions + 1, 0);
  uint32_t placed = 0;
  for (size_t partition = 0; partition < kPartitions; ++partition) {
    partition_begin[partition] = placed;
    for (size_t block = 0; block < blocks; ++block) {
      starts[block * kPartitions + partition] = placed;
      placed += counts[block * kPartitions + partition];
    }
  }
  partition_begin[kPartitions] = placed;
  release(counts);
  // The entries of the index, with their positions; numbered below.
  members_.resize(total);
  for_each_block(blocks, threads, start_thread, [&](size_t block) {
    size_t begin, end;
    block_archives(block, &begin, &end);
    for (size_t i = begin; i < end; ++i) {
      for (uint32_t at = firsts[i]; at < firsts[i + 1]; ++at) {
        members_[at] = {0, static_cast<uint16_t>(at - firsts[i])};
      }
    }
  });
  // Every member's number within its partition, a partition at a time on
  // each thread, written into the member's entry. The partitions are taken
  // in a few groups, so that the members by partition (their global places)
  // are only ever held for one group. A member's archive is found from its
  // global place among the archives' first places.
  std::vector<uint32_t> partition_names(kPartitions + 1, 0);
  auto archive_of = [&](uint32_t at) {
    return static_cast<size_t>(std::upper_bound(firsts.begin(), firsts.end(), at) - firsts.begin() -
                               1);
  };
  // The members of a partition lie all over the list: each is fetched a
  // little ahead of its numbering.
  std::vector<const ContentsRecord*> records(count, nullptr);
  for (size_t i = 0; i < count; ++i) {
    if (member_lists[i] != nullptr) records[i] = member_lists[i]->data();
  }
  constexpr size_t kPartitionGroups = 4;
  auto group_partitions = [](size_t group) { return kPartitions * group / kPartitionGroups; };
  size_t largest_group = 0;
  for (size_t group = 0; group < kPartitionGroups; ++group) {
    largest_group = std::max<size_t>(largest_group, partition_begin[group_partitions(group + 1)] -
                                                        partition_begin[group_partitions(group)]);
  }
  std::unique_ptr<uint32_t[]> places(new uint32_t[largest_group]);
  constexpr size_t kAhead = 16;
  for (size_t group = 0; group < kPartitionGroups; ++group) {
    const size_t low = group_partitions(group);
    const size_t high = group_partitions(group + 1);
    const size_t base = partition_begin[low];
    // The group's members by partition, block by block, each by its place.
    for_each_block(blocks, threads, start_thread, [&](size_t block) {
      size_t begin, end;
      block_archives(block, &begin, &end);
      uint32_t* next = &starts[block * kPartitions];
      for (uint32_t at = firsts[begin]; at < firsts[end]; ++at) {
        size_t partition = partitions[at];
        if (partition >= low && partition < high) places[next[partition]++ - base] = at;
      }
    });
    for_each_block(high - low, threads, start_thread, [&](size_t k_partition) {
      const size_t partition = low + k_partition;
      PartitionNames names;
      const size_t begin = partition_begin[partition] - base;
      const size_t end = partition_begin[partition + 1] - base;
      // The archives of the members ahead, found once each.
      size_t ahead[kAhead];
      auto fetch = [&](size_t k) {
        size_t archive = archive_of(places[k]);
        ahead[k % kAhead] = archive;
        __builtin_prefetch(records[archive] + (places[k] - firsts[archive]));
      };
      for (size_t k = begin; k < end && k < begin + kAhead; ++k) fetch(k);
      for (size_t k = begin; k < end; ++k) {
        const uint32_t at = places[k];
        const ContentsRecord& m = records[ahead[k % kAhead]][at - firsts[ahead[k % kAhead]]];
        if (k + kAhead < end) fetch(k + kAhead);
        members_[at].name = names.number(name_key(m));
      }
      partition_names[partition + 1] = static_cast<uint32_t>(names.size());
    });
  }
  places.reset();
  release(starts);
  platform::return_free_memory();
  release(records);
  for (size_t partition = 0; partition < kPartitions; ++partition) {
    partition_names[partition + 1] += partition_names[partition];
  }
  const size_t names = partition_names[kPartitions];

  auto sort_run = [](NamedMember* begin, NamedMember* end) {
    std::sort(begin, end, [](const NamedMember& a, const NamedMember& b) {
      return a.name != b.name ? a.name < b.name : a.position < b.position;
    });
  };
  if (ignored.empty()) {
    // Every member counts: each archive's run is where its members stand,
    // numbered and sorted on the threads.
    member_offsets_ = std::move(firsts);
    const std::vector<uint32_t>& offsets = member_offsets_;
    for_each_block(blocks, threads, start_thread, [&](size_t block) {
      size_t begin, end;
      block_archives(block, &begin, &end);
      for (size_t i = begin; i < end; ++i) {
        for (uint32_t at = offsets[i]; at < offsets[i + 1]; ++at) {
          members_[at].name += partition_names[partitions[at]];
        }
        sort_run(members_.data() + offsets[i], members_.data() + offsets[i + 1]);
      }
    });
  } else {
    // Whether each name number is ignored: 0 not known yet, 1 kept, 2
    // ignored; each distinct name is matched against the list once. The
    // members that count move down over those left out.
    std::vector<uint8_t> ignored_names(names, 0);
    member_offsets_.assign(1, 0);
    member_offsets_.reserve(count + 1);
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
      size_t begin = kept;
      for (uint32_t at = firsts[i]; at < firsts[i + 1]; ++at) {
        NamedMember member = members_[at];
        member.name += partition_names[partitions[at]];
        uint8_t& known = ignored_names[member.name];
        if (known == 0) {
          known = ignored.matches((*member_lists[i])[member.position].name_text()) ? 2 : 1;
        }
        if (known == 1) members_[kept++] = member;
      }
      sort_run(members_.data() + begin, members_.data() + kept);
      member_offsets_.push_back(static_cast<uint32_t>(kept));
    }
    members_.resize(kept);
  }
  release(member_lists);
  partitions.reset();
  release(firsts);

  // How many archives hold each name, counted on the threads by ranges of
  // names, each thread reading every archive.
  auto for_each_name = [&](size_t low, size_t high, bool downwards, auto&& action) {
    for (size_t step = 0; step < count; ++step) {
      size_t i = downwards ? count - 1 - step : step;
      std::span<const NamedMember> run = members(i);
      for (size_t k = 0; k < run.size(); ++k) {
        if (run[k].name >= low && run[k].name < high && (k == 0 || run[k].name != run[k - 1].name))
          action(i, run[k].name);
      }
    }
  };
  auto range_of = [&](size_t range, size_t ranges, size_t of, size_t* low, size_t* high) {
    *low = of * range / ranges;
    *high = of * (range + 1) / ranges;
  };
  std::vector<uint32_t> held(names, 0);
  const size_t name_ranges = std::max<size_t>(1, std::min(threads, names));
  for_each_block(name_ranges, threads, start_thread, [&](size_t range) {
    size_t low, high;
    range_of(range, name_ranges, names, &low, &high);
    for_each_name(low, high, false, [&](size_t, size_t name) { ++held[name]; });
  });
  // Most names are held by one archive only, which no other archive is
  // compared with for them: the names held by two archives or more are
  // numbered first, and only theirs are kept. Each name's count of holders
  // gives way to its new number in place.
  shared_names_ = static_cast<size_t>(
      std::count_if(held.begin(), held.end(), [](uint32_t holders) { return holders >= 2; }));
  holder_offsets_.assign(shared_names_ + 1, 0);
  std::vector<uint32_t>& renumbered = held;
  uint32_t shared = 0;
  uint32_t single = static_cast<uint32_t>(shared_names_);
  for (size_t name = 0; name < names; ++name) {
    if (held[name] >= 2) {
      holder_offsets_[shared + 1] = held[name];
      renumbered[name] = shared++;
    } else {
      renumbered[name] = single++;
    }
  }
  const size_t archive_blocks = std::min<size_t>(count, 4 * kPartitions);
  for_each_block(archive_blocks, threads, start_thread, [&](size_t block) {
    size_t begin, end;
    range_of(block, archive_blocks, count, &begin, &end);
    for (size_t i = begin; i < end; ++i) {
      NamedMember* first = members_.data() + member_offsets_[i];
      NamedMember* last = members_.data() + member_offsets_[i + 1];
      for (NamedMember* m = first; m != last; ++m) m->name = renumbered[m->name];
      sort_run(first, last);
    }
  });
  release(renumbered);
  // The archives of each shared name, filled on the threads from the last
  // archive down, so that each name's archives come out in list order and
  // its end becomes its start.
  for (size_t name = 0; name < shared_names_; ++name) {
    holder_offsets_[name + 1] += holder_offsets_[name];
  }
  holders_.assign(holder_offsets_[shared_names_], 0);
  const size_t shared_ranges = std::max<size_t>(1, std::min(threads, shared_names_));
  for_each_block(shared_ranges, threads, start_thread, [&](size_t range) {
    size_t low, high;
    range_of(range, shared_ranges, shared_names_, &low, &high);
    for_each_name(low, high, true, [&](size_t archive, size_t name) {
      holders_[--holder_offsets_[name + 1]] = static_cast<uint32_t>(archive);
    });
  });
  // holder_offsets_[name + 1] now holds the start of the name's archives.
  for (size_t name = 0; name < shared_names_; ++name) {
    holder_offsets_[name] = holder_offsets_[name + 1];
  }
  holder_offsets_[shared_names_] = static_cast<uint32_t>(holders_.size());
}

}  // namespace dupsift
