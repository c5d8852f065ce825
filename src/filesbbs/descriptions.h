// The description of an archive as its section's FILES.BBS gives it, for the
// description include of the reports.
//
// A report with descriptions asks for one on every archive line, so each
// list is read once into a table of the first entry line of every name it
// lists; a list that cannot be opened is remembered too, and every lookup
// that needs it reports that again, as a fresh attempt would. A report makes
// its own lookup, so that it still sees a list changed since an earlier one.
#ifndef DUPSIFT_FILESBBS_DESCRIPTIONS_H_
#define DUPSIFT_FILESBBS_DESCRIPTIONS_H_

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/platform.h"

namespace dupsift {

// A description include holds at most this many characters; a longer
// FILES.BBS description is cut.
inline constexpr size_t kDescriptionCapacity = 2047;

class DescriptionLookup {
 public:
  explicit DescriptionLookup(platform::Env& env) : env_(env) {}

  // Sets *text to the description on the first entry line of `name` (upper
  // case) in the FILES.BBS at `filesbbs_path`, or to "???" when the list has
  // no entry for it. False (with "???") when the list cannot be opened,
  // which is reported, or when nothing follows the name on the entry line.
  bool lookup(const std::string& filesbbs_path, const std::string& name, std::string* text);

  // The description on the first entry line of `name`, or nullptr when the
  // list has no entry for it or nothing follows the name, or when it cannot
  // be opened, which is reported as lookup() reports it.
  const std::string* find(const std::string& filesbbs_path, const std::string& name);

  // Whether the list at `filesbbs_path` could be opened (it is read now if
  // it has not been yet).
  bool opens(const std::string& filesbbs_path) { return listed(filesbbs_path).opened; }

 private:
  // What the first entry line of a name says after the name.
  struct FirstEntry {
    bool anything_follows = false;
    std::string description;  // cut to kDescriptionCapacity
  };
  // One FILES.BBS as the description include sees it.
  struct ListedDescriptions {
    bool opened = false;
    std::unordered_map<std::string, FirstEntry> first_entries;  // by upper-case name
  };

  const ListedDescriptions& listed(const std::string& path);
  void report_unopened(const std::string& filesbbs_path);

  platform::Env& env_;
  std::map<std::string, std::unique_ptr<ListedDescriptions>> lists_;
};

}  // namespace dupsift

#endif  // DUPSIFT_FILESBBS_DESCRIPTIONS_H_
