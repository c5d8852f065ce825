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
#include <span>
#include <string>

#include "config/settings.h"

namespace dupsift {

// What an entry of a qualifier table stands for.
enum QualifierKind : int {
  kPositional = 1,      // a positional parameter
  kQualifierEntry = 2,  // a qualifier
};

// What an entry stores, and where.
enum QualifierType : int {
  kInteger = 1,  // integer
  kDouble = 2,   // real
  kText = 5,     // text, at most capacity characters
  kFlag = 6,     // integer: 1, or 0 with the "no" prefix; values are ignored
  kList = 7,     // list
  kSwitch = 8,   // integer: 1 without a value, else the value (0 or 1); the
                 // "no" prefix turns it over
};

// One entry of a qualifier table: where in Settings its value goes. Exactly
// the member pointer that belongs to the type is set.
struct CLICMD {
  const char* name = "";  // matched without regard to case
  QualifierKind kind = kQualifierEntry;
  QualifierType type = kFlag;
  int Settings::*integer = nullptr;         // kInteger, kFlag, kSwitch
  double Settings::*real = nullptr;         // kDouble
  std::string Settings::*text = nullptr;    // kText
  size_t capacity = 0;                      // kText: the most characters the text holds
  QualifierList Settings::*list = nullptr;  // kList
  // Types 1 and 2 with a range: a value must be a decimal number (type 1:
  // digits only) from minimum to maximum, and nothing else.
  bool ranged = false;
  double minimum = 0;
  double maximum = 0;
};

// Parses argv[1..argc-1] against the table into *settings. True when every
// value was stored; false on the first fault with its text (at most 127
// characters) in *error. Values stored before the fault stay stored. When
// the fault is an unknown qualifier that is a piece of an unquoted value
// holding a slash, *hint (when given) receives a line that shows the value
// quoted; otherwise it is emptied.
//
// A word after the table's positional parameters, and an argument that
// begins with "-", is "Unknown argument '%s'" with the whole argument. An
// argument of a list qualifier whose blanks all follow commas is one list
// (/Mark=(PERFECT, INCLUDED)); any other argument that holds a blank is one
// value.
[[nodiscard]] bool parse_command_line(std::span<const CLICMD> table, int argc,
                                      const char* const* argv, Settings* settings,
                                      std::string* error, std::string* hint = nullptr);

}  // namespace dupsift

#endif  // DUPSIFT_DRIVER_QUALIFIER_PARSER_H_
