#include "analysis/member_index.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "db/master_lists.h"

namespace dupsift {

void MemberIndex::build(std::vector<ArchiveListEntry>& list) {
  size_t count = list.size();
  available_.assign(count, false);
  unavailable_count_ = 0;
  std::vector<const std::vector<ContentsRecord>*> member_lists(count, nullptr);
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::vector<ContentsRecord>* members = nullptr;
    if (get_archive_members(list[i], &members)) {
      available_[i] = true;
      member_lists[i] = members;
      total += members->size();
    } else {
      ++unavailable_count_;
    }
  }

  // Names are compared byte for byte up to their terminator, as the
  // comparison of two members does.
  std::unordered_map<std::string_view, size_t> numbers;
  numbers.reserve(total);
  members_.clear();
  members_.reserve(total);
  member_offsets_.assign(1, 0);
  member_offsets_.reserve(count + 1);
  for (size_t i = 0; i < count; ++i) {
    size_t begin = members_.size();
    if (member_lists[i] != nullptr) {
      const std::vector<ContentsRecord>& members = *member_lists[i];
      for (size_t position = 0; position < members.size(); ++position) {
        const char* name = members[position].name;
        std::string_view key(
            name, static_cast<size_t>(std::find(name, name + kNameFieldSize, '\0') - name));
        size_t number = numbers.try_emplace(key, numbers.size()).first->second;
        members_.push_back({number, position});
      }
    }
    std::sort(members_.begin() + static_cast<std::ptrdiff_t>(begin), members_.end(),
              [](const NamedMember& a, const NamedMember& b) {
                return a.name != b.name ? a.name < b.name : a.position < b.position;
              });
    member_offsets_.push_back(members_.size());
  }

  // The archives of each name, by counting: the archives are visited in
  // list order, so each name's run comes out in that order.
  size_t names = numbers.size();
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
  std::vector<size_t> filled(holder_offsets_.begin(), holder_offsets_.end() - 1);
  for_each_name([&](size_t archive, size_t name) { holders_[filled[name]++] = archive; });
}

size_t MemberIndex::first_position(size_t archive, size_t name) const {
  std::span<const NamedMember> run = members(archive);
  auto found = std::lower_bound(run.begin(), run.end(), name,
                                [](const NamedMember& m, size_t n) { return m.name < n; });
  return found != run.end() && found->name == name ? found->position : kNone;
}

}  // namespace dupsift
