// The member names of every archive of the master Archive List, indexed for
// the DUPCONTENTS report: which archives hold a name, and where a name first
// stands among an archive's members.
//
// Every distinct member name gets a number. Each archive's members are kept
// as (name number, position) pairs sorted by name number and then position,
// so that two archives are compared by one walk over both lists, the first
// pair of a name gives the first member of that name, and a source's
// repeated names stand side by side. For every name held by two archives or
// more the index keeps the archives that hold it, in master-list order, each
// archive once; most names are held by one archive only, and of those it
// keeps only that they are.
#ifndef DUPSIFT_ANALYSIS_MEMBER_INDEX_H_
#define DUPSIFT_ANALYSIS_MEMBER_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "config/ignore_list.h"
#include "db/database.h"
#include "db/records.h"
#include "util/ordered_work.h"

namespace dupsift {

class MemberIndex {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // Packed, as are the members themselves: the index holds one of these
  // for every member of the collection.
  struct [[gnu::packed]] NamedMember {
    uint32_t name;      // the name's number
    uint16_t position;  // the member's place in the archive's member list
  };

  // Indexes every entry of `list`; an entry whose members cannot be
  // obtained (which get_archive_members reports) is indexed without
  // members and counted as unavailable. The list must not change while the
  // index is used. Members whose names `ignored` matches are left out, so
  // that members(archive) holds only the members that count. Throws
  // std::bad_alloc when memory runs out, and when the list holds more
  // archives or members than 32 bits number, or an archive more members
  // than 16 bits count (a record counts at most 32,767).
  // The names are numbered on `threads` threads (the caller's among them),
  // started through `start_thread`; the numbers are the same on any number.
  void build(Database& database, std::vector<ArchiveListEntry>& list,
             const IgnoreList& ignored = IgnoreList(), size_t threads = 1,
             const StartThread& start_thread = start_std_thread);

  size_t unavailable_count() const { return unavailable_count_; }

  // The archive's members by name number, then position.
  std::span<const NamedMember> members(size_t archive) const {
    return {members_.data() + member_offsets_[archive],
            member_offsets_[archive + 1] - member_offsets_[archive]};
  }
  // How many archives hold the name.
  size_t holder_count(size_t name) const {
    return name < shared_names_ ? holder_offsets_[name + 1] - holder_offsets_[name] : 1;
  }
  // The archives that hold the name, in master-list order; none for a name
  // held by one archive only, which is the only archive that could ask.
  std::span<const uint32_t> holders(size_t name) const {
    if (name >= shared_names_) return {};
    return {holders_.data() + holder_offsets_[name],
            holder_offsets_[name + 1] - holder_offsets_[name]};
  }
  // Start to fetch what holders(name) reads, for a use soon after: the
  // index is far larger than the cache.
  void prefetch_holder_count(size_t name) const {
    if (name < shared_names_) __builtin_prefetch(&holder_offsets_[name]);
  }
  void prefetch_holders(size_t name) const {
    if (name < shared_names_) __builtin_prefetch(holders_.data() + holder_offsets_[name]);
  }

 private:
  size_t unavailable_count_ = 0;
  // Numbered in 32 bits: the index is as large as the members it indexes.
  std::vector<NamedMember> members_;
  std::vector<uint32_t> member_offsets_;
  // The names held by two archives or more are numbered first, below
  // shared_names_; only theirs are kept.
  size_t shared_names_ = 0;
  std::vector<uint32_t> holders_;
  std::vector<uint32_t> holder_offsets_;
};

}  // namespace dupsift

#endif  // DUPSIFT_ANALYSIS_MEMBER_INDEX_H_
