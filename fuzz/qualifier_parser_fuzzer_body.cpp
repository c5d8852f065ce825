/*
 * Builds a command line from the fuzz input, parses it into fresh settings and checks what the
 * parser leaves behind. The checks run whether or not the parse succeeds, so a rejected command
 * line must also keep its words, paths and list values within their capacities.
 */
#include <string>
#include <vector>

#include "config/settings.h"
#include "driver/driver.h"
#include "driver/qualifier_parser.h"
#include "fuzz_bodies.h"
#include "fuzz_support.h"

namespace dupsift {
namespace {

// Applies two limits to a list: the number of values and the length of each one.
void require_list_fits(const QualifierList& list) {
  fuzz::require(list.entries.size() <= QualifierList::kMaxEntries, "a list holds too many values");
  for (const std::string& entry : list.entries) {
    fuzz::require(entry.size() <= QualifierList::kEntryCapacity, "a list value is too long");
  }
}

}  // namespace

void fuzz_qualifier_parser(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments = {"dupsift"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == '\0' || c == '\n') {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // The last piece has no separator after it, so it is added here. "a\n" gives "a" and an empty
  // argument, while empty input leaves only the program name.
  if (size > 0) arguments.push_back(current);
  std::vector<const char*> argv;
  // These pointers borrow from the strings in arguments, which must not change until the parse is
  // over.
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);

  Settings s;
  std::string error;
  bool parsed = parse_command_line(qualifier_table(), static_cast<int>(arguments.size()),
                                   argv.data(), &s, &error);

  // Success and failure alike leave only values that fit their settings.
  fuzz::require(error.size() <= 127, "the error text is longer than its buffer");
  fuzz::require(parsed == error.empty(), "a result disagrees with the error text");
  fuzz::require(s.ActionWord.size() <= kWordCapacity, "the action word is too long");
  fuzz::require(s.ObjectWord.size() <= kWordCapacity, "the object word is too long");
  fuzz::require(s.FileName.size() <= kFileNameCapacity, "the file name is too long");
  for (const std::string* path : {&s.ConfigFile, &s.LogFile, &s.OutputFile, &s.InputFile}) {
    fuzz::require(path->size() <= kPathCapacity, "a path setting is too long");
  }
  require_list_fits(s.Reports);
  require_list_fits(s.Includes);
}

}  // namespace dupsift
