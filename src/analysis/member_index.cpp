#include "analysis/member_index.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

namespace dupsift {
namespace {

// Numbers the distinct member names in the order they are first met. A
// name is its field up to the terminator, so two names are the same exactly
// when they compare equal byte for byte; the field is read as three words
// with zeros after the terminator, and the words are kept in an
// open-addressing table.
class NameNumbers {
 public:
  // A name read for the table: its key and the hash of the key.
  struct Probe {
    uint64_t words[3];
    uint64_t hash;
  };

  // Room for `expected` names without growing.
  explicit NameNumbers(size_t expected)
      : slots_(std::bit_ceil(std::max(kLeastSlots, 2 * expected))) {}

  Probe probe(const char* field) const {
    char bytes[sizeof Probe::words] = {};
    const char* end = std::find(field, field + kNameFieldSize, '\0');
    std::copy(field, end, bytes);
    Probe probe;
    std::memcpy(probe.words, bytes, sizeof bytes);
    probe.hash = hash_of(probe.words);
    return probe;
  }

  // Starts to fetch the name's slot into the cache, so that number() for
  // it soon after does not wait for memory.
  void prefetch(const Probe& probe) const { __builtin_prefetch(&slots_[slot_of(probe.hash)]); }

  size_t number(const Probe& probe) {
    size_t at = slot_of(probe.hash);
    while (slots_[at].number_plus_one != 0) {
      const Slot& slot = slots_[at];
      if (slot.words[0] == probe.words[0] && slot.words[1] == probe.words[1] &&
          slot.words[2] == probe.words[2]) {
        return slot.number_plus_one - 1;
      }
      at = (at + 1) & (slots_.size() - 1);
    }
    slots_[at] = {{probe.words[0], probe.words[1], probe.words[2]}, count_ + 1};
    ++count_;
    if (2 * count_ > slots_.size()) grow();
    return count_ - 1;
  }

  size_t size() const { return count_; }

 private:
  static constexpr size_t kLeastSlots = 1024;
  static_assert(kNameFieldSize <= sizeof Probe::words);

  struct Slot {
    uint64_t words[3];
    uint64_t number_plus_one = 0;  // 0 marks an empty slot
  };

  uint64_t hash_of(const uint64_t (&words)[3]) const {
    uint64_t hash = words[0] * 0x9E3779B97F4A7C15ull;
    hash = (hash ^ (hash >> 29) ^ words[1]) * 0xC2B2AE3D27D4EB4Full;
    hash = (hash ^ (hash >> 32) ^ words[2]) * 0x165667B19E3779F9ull;
    return hash ^ (hash >> 31);
  }

  size_t slot_of(uint64_t hash) const { return static_cast<size_t>(hash) & (slots_.size() - 1); }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.number_plus_one == 0) continue;
      size_t at = slot_of(hash_of(slot.words));
      while (slots_[at].number_plus_one != 0) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace

void MemberIndex::build(Database& database, std::vector<ArchiveListEntry>& list,
                        const IgnoreList& ignored) {
  size_t count = list.size();
  unavailable_count_ = 0;
  std::vector<const std::vector<ContentsRecord>*> member_lists(count, nullptr);
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::vector<ContentsRecord>* members = nullptr;
    if (database.get_archive_members(list[i], &members)) {
      if (members->size() > UINT16_MAX + size_t{1}) throw std::bad_alloc();
      member_lists[i] = members;
      total += members->size();
    } else {
      ++unavailable_count_;
    }
  }

  // Archives, names and members are numbered in 32 bits, which holds more
  // than fit in memory in practice.
  if (total > UINT32_MAX || count >= UINT32_MAX) throw std::bad_alloc();
  // Most names recur, so far fewer distinct names than members are
  // expected; the table grows when there are more.
  NameNumbers numbers(total / 256);
  members_.clear();
  members_.reserve(total);
  member_offsets_.assign(1, 0);
  member_offsets_.reserve(count + 1);
  // The table is far larger than the cache: the names of the archives a
  // little ahead are fetched while this archive's are numbered.
  constexpr size_t kAhead = 3;
  std::vector<NameNumbers::Probe> ahead[kAhead];
  auto read_names = [&](size_t i) {
    std::vector<NameNumbers::Probe>& read = ahead[i % kAhead];
    read.clear();
    if (i >= count || member_lists[i] == nullptr) return;
    for (const ContentsRecord& m : *member_lists[i]) read.push_back(numbers.probe(m.name));
    for (const NameNumbers::Probe& probe : read) numbers.prefetch(probe);
  };
  // Whether each name number is ignored: 0 not known yet, 1 kept, 2 ignored;
  // each distinct name is matched against the list once.
  std::vector<uint8_t> ignored_names;
  auto is_ignored = [&](size_t number, const ContentsRecord& member) {
    if (ignored.empty()) return false;
    if (number >= ignored_names.size()) ignored_names.resize(number + 1, 0);
    if (ignored_names[number] == 0)
      ignored_names[number] = ignored.matches(member.name_text()) ? 2 : 1;
    return ignored_names[number] == 2;
  };
  for (size_t i = 0; i + 1 < kAhead; ++i) read_names(i);
  for (size_t i = 0; i < count; ++i) {
    read_names(i + kAhead - 1);
    const std::vector<NameNumbers::Probe>& probes = ahead[i % kAhead];
    size_t begin = members_.size();
    for (size_t position = 0; position < probes.size(); ++position) {
      size_t number = numbers.number(probes[position]);
      if (is_ignored(number, (*member_lists[i])[position])) continue;
      members_.push_back({static_cast<uint32_t>(number), static_cast<uint16_t>(position)});
    }
    std::sort(members_.begin() + static_cast<std::ptrdiff_t>(begin), members_.end(),
              [](const NamedMember& a, const NamedMember& b) {
                return a.name != b.name ? a.name < b.name : a.position < b.position;
              });
    member_offsets_.push_back(static_cast<uint32_t>(members_.size()));
  }
  member_lists = {};
  size_t names = numbers.size();
  numbers = NameNumbers(0);  // its memory is wanted for the archives of the names

  // The archives of each name, by counting: the archives are visited in
  // list order, so each name's run comes out in that order.
  holder_offsets_.assign(names + 1, 0);
  auto for_each_name = [&](auto&& action) {
    for (size_t i = 0; i < count; ++i) {
      std::span<const NamedMember> run = members(i);
      for (size_t k = 0; k < run.size(); ++k) {
        if (k == 0 || run[k].name != run[k - 1].name) action(i, run[k].name);
      }
    }
  };
  for_each_name([&](size_t, size_t name) { ++holder_offsets_[name + 1]; });
  for (size_t name = 0; name < names; ++name) holder_offsets_[name + 1] += holder_offsets_[name];
  holders_.assign(holder_offsets_[names], 0);
  std::vector<uint32_t> filled(holder_offsets_.begin(), holder_offsets_.end() - 1);
  for_each_name([&](size_t archive, size_t name) {
    holders_[filled[name]++] = static_cast<uint32_t>(archive);
  });
}

}  // namespace dupsift
