// The JSON Lines form of DISPLAY and of the reports (/Format=JSON): one
// object per line, every string UTF-8, through nlohmann::json. The keys of
// each object are written in the order they are set.
//
// Names and descriptions are text of the collection's code page (CP437, or
// the CodePage statement's), converted to UTF-8; a path is taken as it is
// where it is valid UTF-8, else converted the same way. A date and time is
// "YYYY-MM-DDTHH:MM:SS" as the record holds it (local time), or null where
// the record holds no valid date.
#ifndef DUPSIFT_REPORT_JSON_LINES_H_
#define DUPSIFT_REPORT_JSON_LINES_H_

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "db/records.h"
#include "platform/platform.h"
#include "util/format.h"
#include "util/text.h"

namespace dupsift {

using Json = nlohmann::ordered_json;

// Text of a record made UTF-8.
class JsonText {
 public:
  // `code_page` in iconv's spelling; one iconv does not know (the
  // configuration refuses it) is taken as CP437.
  explicit JsonText(const std::string& code_page);

  // The bytes of the code page as UTF-8.
  std::string text(std::string_view bytes) const;
  // Appends them to *out.
  void append_text(std::string_view bytes, std::string* out) const;
  // A path as it is when it is valid UTF-8, else as text().
  std::string path(std::string_view bytes) const;
  // Appends it to *out.
  void append_path(std::string_view bytes, std::string* out) const;
  // The text of a record's name field.
  std::string name(const char* field) const { return text(field_view(field, kNameFieldSize)); }

 private:
  std::array<std::string, 256> table_;
  bool ascii_kept_ = true;  // whether the code page maps 0-127 to themselves
};

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool valid_utf8(std::string_view bytes);

// "YYYY-MM-DDTHH:MM:SS", or null when a field is out of its range (a month
// of 1 to 12, a day its month has, a time of day of 00:00:00 to 23:59:59).
Json json_date_time(const platform::DateTime& when);

// Sets `slot` to the string that `fill` (called with a std::string*)
// appends, made in the string the slot holds already: an object filled
// anew for each of many records allocates nothing once its strings are
// long enough.
template <typename Fill>
void set_json_string(Json& slot, Fill fill) {
  if (!slot.is_string()) slot = std::string();
  std::string& text = slot.get_ref<std::string&>();
  text.clear();
  fill(&text);
}

// Sets `slot` to json_date_time(when), as set_json_string does.
void set_json_date_time(Json& slot, const platform::DateTime& when);

// "crc32", "crc16", or null.
Json json_crc_kind(CrcKind kind);

// The object on a line of its own.
void append_json_line(OutputBuffer& out, const Json& object);

}  // namespace dupsift

#endif  // DUPSIFT_REPORT_JSON_LINES_H_
