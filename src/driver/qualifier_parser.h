// The qualifier parser: turns the argument vector into settings.
//
// The parser is driven by a table of CLICMD entries. It rebuilds one
// command-line text from the arguments, splits it into elements (positional
// words, and qualifiers written as a slash and a name, each with its values)
// with one tokenizer, splitting the values of one element with another, then
// stores the positional words in the parameter entries in table order and
// applies every qualifier in command-line order.
#ifndef DUPSIFT_DRIVER_QUALIFIER_PARSER_H_
#define DUPSIFT_DRIVER_QUALIFIER_PARSER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "config/settings.h"

namespace dupsift {

// What an entry of a qualifier table stands for.
enum QualifierKind : int {
  kEndEntry = 0,        // the end of the table
  kPositional = 1,      // a positional parameter
  kQualifierEntry = 2,  // a qualifier
};

// What an entry stores, and where.
enum QualifierType : int {
  kEndOfTable = 0,  // the end entry
  kInteger = 1,     // integer
  kDouble = 2,      // real
  kFloat = 3,       // single
  kCharacter = 4,   // character
  kText = 5,        // text, at most capacity characters
  kFlag = 6,        // integer: 1, or 0 with the "no" prefix
  kList = 7,        // list
};

// One entry of a qualifier table. Exactly the storage pointer that belongs
// to the type is set.
struct CLICMD {
  std::string name;
  QualifierKind kind = kEndEntry;
  QualifierType type = kEndOfTable;
  int* integer = nullptr;
  double* real = nullptr;
  float* single = nullptr;
  char* character = nullptr;
  std::string* text = nullptr;
  size_t capacity = 0;            // type 5: the most characters the text holds
  QualifierList* list = nullptr;  // type 7 (driver/settings.h)
  // Types 1 and 2 with a range: a value must be a decimal number (type 1:
  // digits only) from minimum to maximum, and nothing else.
  bool ranged = false;
  double minimum = 0;
  double maximum = 0;
};

// Parses argv[1..argc-1] against the table (which ends with an end entry).
// True when every value was stored; false on the first fault with its text
// (at most 127 characters) in *error. Values stored before the fault stay
// stored. The table's names are folded to lower case in place. When the
// fault is an unknown qualifier that is a piece of an unquoted value holding
// a slash, *hint (when given) receives a line that shows the value quoted;
// otherwise it is emptied.
[[nodiscard]] bool parse_command_line(std::vector<CLICMD>& table, int argc, const char* const* argv,
                                      std::string* error, std::string* hint = nullptr);

}  // namespace dupsift

#endif  // DUPSIFT_DRIVER_QUALIFIER_PARSER_H_
