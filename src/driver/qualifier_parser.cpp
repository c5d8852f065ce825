#include "driver/qualifier_parser.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <string_view>
#include <utility>

#include "util/text.h"
#include "util/tokenizer.h"

namespace dupsift {
namespace {

constexpr size_t kErrorCapacity = 127;
constexpr size_t kMatchLength = 4;

// Top-level tokens end at any of these; inside a value list a slash and an
// equals sign are ordinary characters.
constexpr char kElementSeparators[] = " \t,/=";
constexpr char kValueSeparators[] = " \t,";
constexpr char kBlanks[] = " \t";
constexpr char kQuotes[] = "\"\"";
constexpr char kParentheses[] = "()";

// One positional word or qualifier of the command line. A word starts with
// its own text as typed as its one value; a qualifier has no value list
// until an equals sign gives it one.
struct ArgumentElement {
  QualifierKind kind = kPositional;
  std::string name;
  bool has_values = false;
  std::vector<std::string> values;
  // A word: the whole argument it stands in, as typed (for a command given
  // as one argument, its run of characters up to a blank).
  std::string argument;
  // Where the text of a qualifier begins (its slash), and its name as typed.
  size_t begins_at = 0;
  std::string typed_name;
  // A value that was not quoted and ended at a slash: its text as typed, up
  // to the next blank, and where that text begins and ends. The qualifiers
  // that follow within it are pieces of the value.
  bool value_ended_at_slash = false;
  std::string typed_value;
  size_t value_begins_at = 0;
  size_t value_ends_at = 0;
};

enum class Item { kWord, kQualifier, kValue, kContinuation };

// One parse of a command line: the scan states of the elements and of one
// element's values, and the text of the first fault.
class Parser {
 public:
  Parser() {
    // Room for the longest text, so that reporting a lack of memory needs none.
    error_.reserve(kErrorCapacity + 1);
  }

  bool parse(std::span<const CLICMD> table, int argc, const char* const* argv, Settings* settings) {
    settings_ = settings;
    table_begin_ = table.data();
    try {
      names_.clear();
      for (const CLICMD& entry : table) names_.push_back(to_lower(entry.name));
      std::vector<ArgumentElement> elements;
      {
        std::string text = rebuild_command_text(table, argc, argv);
        if (!split_elements(text, &elements)) return false;
      }
      return assign_parameters(table, elements) && apply_qualifiers(table, elements);
    } catch (const std::bad_alloc&) {
      set_error("Could not allocate memory");
      return false;
    }
  }

  const std::string& error() const { return error_; }
  const std::string& hint() const { return hint_; }

 private:
  void set_error(std::string_view text) {
    std::string& error = error_;
    if (text.size() <= kErrorCapacity) {
      error.assign(text);
      return;
    }
    // Keep a closing line end: the driver's output relies on it.
    bool line_end = text.back() == '\n';
    error.assign(text.substr(0, kErrorCapacity));
    if (line_end) error.back() = '\n';
  }

  // Runs `action`; when it runs out of memory, sets `fault` and gives false.
  template <typename Action>
  bool allocating(const char* fault, Action&& action) {
    try {
      std::forward<Action>(action)();
      return true;
    } catch (const std::bad_alloc&) {
      set_error(fault);
      return false;
    }
  }

  // Whether `argument` is a list qualifier whose blanks all follow a comma
  // (with blanks between): a list written as the usage text writes it.
  bool is_spaced_list(std::span<const CLICMD> table, std::string_view argument) {
    if (!argument.starts_with('/')) return false;
    size_t name_end = std::min(argument.find_first_of("= \t,"), argument.size());
    std::string name = to_lower(argument.substr(1, name_end - 1));
    std::string_view bare = name;
    if (bare.starts_with("no")) bare.remove_prefix(2);
    const CLICMD* entry = find_qualifier(table, bare);
    if (entry == nullptr || entry->type != kList) return false;
    char before = '\0';
    for (char c : argument) {
      if (c == ' ' && before != ',') return false;
      if (c != ' ') before = c;
    }
    return true;
  }

  std::string rebuild_command_text(std::span<const CLICMD> table, int argc,
                                   const char* const* argv) {
    auto argument_at = [&](int i) { return std::string_view(argv[i] != nullptr ? argv[i] : ""); };
    arguments_.clear();
    // A single argument is the whole command, so its blanks separate words.
    if (argc == 2) return std::string(argument_at(1));
    std::string text;
    for (int i = 1; i < argc; ++i) {
      std::string_view argument = argument_at(i);
      text += ' ';
      arguments_.push_back({text.size(), argument});
      size_t blank = argument.find(' ');
      if (blank == std::string_view::npos || is_spaced_list(table, argument)) {
        text += argument;
        continue;
      }
      // The shell has removed the quotes; put them back around the value (or
      // around the whole word when it has no "=" before its first blank).
      size_t equals = argument.rfind('=', blank);
      size_t quoted_from = equals == std::string_view::npos ? 0 : equals + 1;
      text += argument.substr(0, quoted_from);
      text += '"';
      text += argument.substr(quoted_from);
      text += '"';
    }
    return text;
  }

  // The whole argument in which the text at `at` stands.
  std::string argument_around(const std::string& text, size_t at) {
    if (arguments_.empty()) {
      size_t end = text.find_first_of(kBlanks, at);
      return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    std::string_view argument;
    for (const RebuiltArgument& rebuilt : arguments_) {
      if (rebuilt.begins_at > at) break;
      argument = rebuilt.typed;
    }
    return std::string(argument);
  }

  Item next_item(const Tokenizer& scan) {
    if (scan.peek_char(',', kBlanks) >= 0) return Item::kContinuation;
    if (scan.peek_char('/', kBlanks) >= 0) return Item::kQualifier;
    if (scan.peek_char('=', kBlanks) >= 0) return Item::kValue;
    return Item::kWord;
  }

  // The next top-level token, or nullptr when the line ends there (also at a
  // quote or parenthesis that is never closed). *quoted tells a token that was
  // written in double quotes.
  const char* next_element_token(Tokenizer& scan, bool* quoted) {
    *quoted = false;
    if (scan.peek_char('"', kElementSeparators) >= 0) {
      *quoted = true;
      return scan.next_quoted_token(kElementSeparators, kQuotes);
    }
    if (scan.peek_char('(', kElementSeparators) >= 0) {
      return scan.next_quoted_token(kElementSeparators, kParentheses);
    }
    return scan.next_token(nullptr, kElementSeparators);
  }

  // Splits the text of a value or of a parenthesised list into its values. A
  // piece that opens with a double quote or a parenthesis (and is closed) is
  // one value, blanks and commas included.
  void split_values(const char* token, std::vector<std::string>* values) {
    Tokenizer& scan = value_scan_;
    if (scan.start_tokens(token) == nullptr) return;  // an empty list
    for (;;) {
      const char* value = nullptr;
      if (scan.peek_char('"', kValueSeparators) >= 0) {
        value = scan.next_quoted_token(kValueSeparators, kQuotes);
      } else if (scan.peek_char('(', kValueSeparators) >= 0) {
        value = scan.next_quoted_token(kValueSeparators, kParentheses);
      }
      // A quote or parenthesis that is never closed is part of a plain value.
      if (value == nullptr) value = scan.next_token(nullptr, kValueSeparators);
      if (value == nullptr) return;
      values->emplace_back(value);
    }
  }

  bool split_elements(const std::string& text, std::vector<ArgumentElement>* elements) {
    Tokenizer& scan = command_scan_;
    // An empty line has no elements; the slot would keep its previous text.
    if (scan.start_tokens(text.c_str()) == nullptr) return true;
    for (bool first = true;; first = false) {
      Item item = next_item(scan);
      if (first && (item == Item::kValue || item == Item::kContinuation)) {
        set_error("Invalid syntax for command line");
        return false;
      }
      // Where the item's mark (a slash, an equals sign) stands in the text.
      const int mark = item == Item::kQualifier ? scan.peek_char('/', kBlanks)
                       : item == Item::kValue   ? scan.peek_char('=', kBlanks)
                                                : -1;
      const size_t token_at =
          std::min(text.find_first_not_of(kElementSeparators, static_cast<size_t>(scan.position())),
                   text.size());
      bool quoted = false;
      const char* token = next_element_token(scan, &quoted);
      if (token == nullptr) return true;
      // No option of another program's form is taken for a word: a
      // database name does not begin with "-".
      if (item == Item::kWord && token[0] == '-') {
        return unknown_argument(argument_around(text, token_at));
      }

      switch (item) {
        case Item::kWord:
        case Item::kQualifier: {
          ArgumentElement element;
          element.kind = item == Item::kWord ? kPositional : kQualifierEntry;
          if (!allocating("Could not allocate memory for element name",
                          [&] { element.name = to_lower(token); })) {
            return false;
          }
          if (item == Item::kWord) {
            element.has_values = true;
            element.values.emplace_back(token);
            element.argument = argument_around(text, token_at);
          } else {
            element.begins_at = static_cast<size_t>(mark);
            element.typed_name = token;
          }
          if (!allocating("Could not allocate memory for CLI command argument list",
                          [&] { elements->push_back(std::move(element)); })) {
            return false;
          }
          break;
        }
        case Item::kValue: {
          if (elements->empty()) {
            set_error("Internal bug check: Parse stack position less than zero");
            return false;
          }
          ArgumentElement& last = elements->back();
          last.has_values = true;
          last.values.clear();
          if (quoted) {
            last.values.emplace_back(token);
          } else {
            split_values(token, &last.values);
            note_value_text(text, static_cast<size_t>(mark) + 1,
                            static_cast<size_t>(scan.position()), &last);
          }
          break;
        }
        case Item::kContinuation: {
          if (elements->empty()) {
            set_error("Internal bug check:  Parse stack position less than zero");
            return false;
          }
          ArgumentElement& last = elements->back();
          if (!last.has_values) {
            set_error("Internal bug check: Values for parameter not allocated");
            return false;
          }
          last.values.emplace_back(token);
          break;
        }
      }
    }
  }

  // Notes the text of a value that ended at a slash, from `from` (just
  // after its equals sign) to the next blank; `end` is where its token ended.
  void note_value_text(const std::string& text, size_t from, size_t end, ArgumentElement* element) {
    element->value_ended_at_slash = end < text.size() && text[end] == '/';
    if (!element->value_ended_at_slash) return;
    size_t begin = text.find_first_not_of(kBlanks, from);
    size_t stop = text.find_first_of(kBlanks, begin);
    if (stop == std::string::npos) stop = text.size();
    element->typed_value = text.substr(begin, stop - begin);
    element->value_begins_at = begin;
    element->value_ends_at = stop;
  }

  // When the unknown qualifier at `index` is a piece of an unquoted value
  // that ended at a slash, says how that value is written.
  void hint_at_quotes(const std::vector<ArgumentElement>& elements, size_t index) {
    const ArgumentElement& unknown = elements[index];
    for (size_t i = index; i-- > 0;) {
      const ArgumentElement& owner = elements[i];
      if (owner.kind != kQualifierEntry || !owner.value_ended_at_slash) continue;
      if (unknown.begins_at < owner.value_begins_at || unknown.begins_at >= owner.value_ends_at) {
        return;
      }
      hint_ = "(A value that holds a slash is written in double quotes: '/" + owner.typed_name +
              "=\"" + owner.typed_value + "\"')";
      return;
    }
  }

  int to_int(long value) {
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
  }

  bool invalid_value(const CLICMD& entry) {
    set_error(str_printf("Invalid value specified for qualifier '%s'", name_of(entry).c_str()));
    return false;
  }

  bool unknown_argument(const std::string& argument) {
    set_error(str_printf("Unknown argument '%s'", argument.c_str()));
    return false;
  }

  // The entry's name in lower case, as messages show it.
  const std::string& name_of(const CLICMD& entry) const { return names_[index_of(entry)]; }
  size_t index_of(const CLICMD& entry) const { return static_cast<size_t>(&entry - table_begin_); }

  // The value of a ranged entry: digits, for a real number with a point and
  // more digits, within the entry's range. False when it is anything else.
  bool ranged_number(const CLICMD& entry, std::string_view text, double* number) {
    const bool real = entry.type == kDouble;
    size_t digits = 0;
    size_t point = std::string_view::npos;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] >= '0' && text[i] <= '9') {
        ++digits;
      } else if (real && text[i] == '.' && point == std::string_view::npos && i > 0) {
        point = i;
      } else {
        return false;
      }
    }
    if (digits == 0 || point == text.size() - 1) return false;
    *number = std::strtod(std::string(text).c_str(), nullptr);
    return *number >= entry.minimum && *number <= entry.maximum;
  }

  bool store_value(const CLICMD& entry, const std::vector<std::string>& values, bool negated) {
    Settings& s = *settings_;
    double number = 0;
    switch (entry.type) {
      case kInteger:
        if (entry.ranged && !values.empty()) {
          if (values.size() != 1 || !ranged_number(entry, values[0], &number)) {
            return invalid_value(entry);
          }
          s.*entry.integer = static_cast<int>(number);
          return true;
        }
        s.*entry.integer = values.size() == 1 ? to_int(decimal_value(values[0])) : 1;
        return true;
      case kDouble:
        if (values.size() != 1) return invalid_value(entry);
        if (entry.ranged) {
          if (!ranged_number(entry, values[0], &number)) return invalid_value(entry);
          s.*entry.real = number;
          return true;
        }
        s.*entry.real = decimal_double(values[0]);
        return true;
      case kSwitch: {
        int on = 1;
        if (!values.empty()) {
          if (values.size() != 1 || (values[0] != "0" && values[0] != "1")) {
            return invalid_value(entry);
          }
          on = values[0] == "1" ? 1 : 0;
        }
        s.*entry.integer = negated ? 1 - on : on;
        return true;
      }
      case kText: {
        if (values.empty()) return invalid_value(entry);
        std::string joined = values[0];
        for (size_t i = 1; i < values.size(); ++i) {
          joined += ' ';
          joined += values[i];
        }
        if (joined.size() > entry.capacity) {
          set_error(str_printf("Value for '%s' is longer than %d characters",
                               name_of(entry).c_str(), static_cast<int>(entry.capacity)));
          return false;
        }
        s.*entry.text = std::move(joined);
        return true;
      }
      case kFlag:
        s.*entry.integer = negated ? 0 : 1;
        return true;
      case kList: {
        QualifierList& list = s.*entry.list;
        list.entries.clear();
        if (values.size() > QualifierList::kMaxEntries) {
          set_error(str_printf("Too many values for qualifier '%s' (at most 50)",
                               name_of(entry).c_str()));
          return false;
        }
        for (const std::string& value : values) {
          if (value.size() > QualifierList::kEntryCapacity) {
            set_error(
                str_printf("Value for '%s' is longer than 79 characters", name_of(entry).c_str()));
            return false;
          }
        }
        list.entries = values;
        return true;
      }
      default:
        set_error("Internal bug check: Unknown CLICMD type");
        return false;
    }
  }

  // Every parameter entry, in table order, takes the next positional word;
  // a word left over is a fault.
  bool assign_parameters(std::span<const CLICMD> table,
                         const std::vector<ArgumentElement>& elements) {
    size_t next = 0;
    auto next_word = [&] {
      while (next < elements.size() && elements[next].kind != kPositional) ++next;
    };
    for (const CLICMD& entry : table) {
      if (entry.kind != kPositional) continue;
      next_word();
      if (next == elements.size()) {
        set_error(str_printf("Missing parameter '%s'", name_of(entry).c_str()));
        return false;
      }
      if (!store_value(entry, elements[next].values, false)) return false;
      ++next;
    }
    next_word();
    if (next < elements.size()) return unknown_argument(elements[next].argument);
    return true;
  }

  // Compares on at most the first four characters; a shorter name must equal
  // the entry's whole name.
  bool qualifier_matches(std::string_view typed, std::string_view name) {
    for (size_t i = 0; i < kMatchLength; ++i) {
      char a = i < typed.size() ? typed[i] : '\0';
      char b = i < name.size() ? name[i] : '\0';
      if (a != b) return false;
      if (a == '\0') return true;
    }
    return true;
  }

  // The qualifier entry that a name (lower case, without a "no" prefix)
  // selects: the first that matches.
  const CLICMD* find_qualifier(std::span<const CLICMD> table, std::string_view name) {
    for (const CLICMD& entry : table) {
      if (entry.kind == kQualifierEntry && qualifier_matches(name, name_of(entry))) return &entry;
    }
    return nullptr;
  }

  bool apply_qualifiers(std::span<const CLICMD> table,
                        const std::vector<ArgumentElement>& elements) {
    for (size_t index = 0; index < elements.size(); ++index) {
      const ArgumentElement& element = elements[index];
      if (element.kind != kQualifierEntry) continue;
      std::string_view name = element.name;
      bool negated = name.starts_with("no");
      if (negated) name.remove_prefix(2);
      const CLICMD* match = find_qualifier(table, name);
      if (match == nullptr) {
        set_error(str_printf("Unknown qualifier '%s'\n", std::string(name).c_str()));
        hint_at_quotes(elements, index);
        return false;
      }
      if (!store_value(*match, element.values, negated)) return false;
    }
    return true;
  }

  // Where each argument of a command of several arguments begins in the
  // rebuilt text, and its text as typed.
  struct RebuiltArgument {
    size_t begins_at;
    std::string_view typed;
  };

  Settings* settings_ = nullptr;
  const CLICMD* table_begin_ = nullptr;
  std::vector<std::string> names_;  // the table's names in lower case
  std::vector<RebuiltArgument> arguments_;
  std::string error_;
  std::string hint_;
  Tokenizer command_scan_;
  Tokenizer value_scan_;
};

}  // namespace

bool parse_command_line(std::span<const CLICMD> table, int argc, const char* const* argv,
                        Settings* settings, std::string* error, std::string* hint) {
  Parser parser;
  bool parsed = parser.parse(table, argc, argv, settings);
  *error = parser.error();
  if (hint != nullptr) *hint = parser.hint();
  return parsed;
}

}  // namespace dupsift
