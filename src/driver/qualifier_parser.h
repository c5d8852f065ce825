// The qualifier parser: turns the argument vector into settings.
//
// The parser is driven by a table of CLICMD entries. It rebuilds one
// command-line text from the arguments, splits it into elements (positional
// words, and qualifiers written as a slash and a name, each with its values)
// in tokenizer slot 0, splitting the values of one element in slot 1, then
// stores the positional words in the parameter entries in table order and
// applies every qualifier in command-line order.
#ifndef DUPSIFT_DRIVER_QUALIFIER_PARSER_H_
#define DUPSIFT_DRIVER_QUALIFIER_PARSER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "driver/settings.h"

namespace dupsift {

// One entry of a qualifier table. kind: 1 positional parameter, 2 qualifier,
// 0 end of table. type: 1 integer, 2 double, 3 float, 4 character, 5 text,
// 6 flag, 7 list; 0 in the end entry. Exactly the storage pointer that
// belongs to the type is set (type 1 and 6: integer).
struct CLICMD {
  std::string name;
  int kind = 0;
  int type = 0;
  int* integer = nullptr;
  double* real = nullptr;
  float* single = nullptr;
  char* character = nullptr;
  std::string* text = nullptr;
  size_t capacity = 0;            // type 5: the most characters the text holds
  QualifierList* list = nullptr;  // type 7 (driver/settings.h)
};

// The error text of the last fault (at most 127 characters).
std::string& command_error();

// Parses argv[1..argc-1] against the table (which ends with a kind 0 / type 0
// entry). True when every value was stored; false on the first fault with
// the text in command_error(). Values stored before the fault stay stored.
// The table's names are folded to lower case in place.
[[nodiscard]] bool parse_command_line(std::vector<CLICMD>& table, int argc,
                                      const char* const* argv);

}  // namespace dupsift

#endif  // DUPSIFT_DRIVER_QUALIFIER_PARSER_H_
