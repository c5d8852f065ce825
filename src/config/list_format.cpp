/*
 * Turns a listing template into column tokens by searching it once per keyword, so a type yields
 * at most one token and an absent keyword yields none.
 */
#include "config/list_format.h"

namespace dupsift {
namespace {

struct Keyword {
  ListFormatType type;
  std::string_view text;
};

// In the order in which they are looked for.
constexpr Keyword kKeywords[] = {
    {kMonthName, "MMM"}, {kMonthNumber, "mm"},    {kDay, "dd"},    {kHour, "hh"},
    {kHour24, "HH"},     {kMinute, "ii"},         {kSecond, "ss"}, {kAfternoonMarker, "X"},
    {kSize, "zzzzz"},    {kFileName, "ffffffff"}, {kYear, "yy"},
};

// The length of the run of characters from `start` on that are all in `set`.
size_t run_length(std::string_view format, size_t start, std::string_view set) {
  size_t end = format.find_first_not_of(set, start);
  return (end == std::string_view::npos ? format.size() : end) - start;
}

}  // namespace

std::vector<ListFormatToken> compile_list_format(std::string_view format) {
  std::vector<ListFormatToken> tokens;
  for (const Keyword& keyword : kKeywords) {
    // The search minds case, which keeps "mm" from being found inside "MMM".
    size_t at = format.find(keyword.text);
    if (at == std::string_view::npos) continue;
    size_t length = keyword.text.size();
    if (keyword.type == kSize) {
      length = run_length(format, at, "z");
    } else if (keyword.type == kFileName) {
      // In "ffffffff.fff zzzzzzz" the name token gets position 0 and length 12, the size token
      // position 13 and length 7.
      length = run_length(format, at, "f.");
    }
    tokens.push_back({keyword.type, static_cast<int32_t>(at), static_cast<int32_t>(length)});
  }
  return tokens;
}

void parse_list_formats(Configuration* configuration) {
  for (ArchiverDefinition& archiver : configuration->archiver_definitions) {
    // The assignment replaces earlier tokens, so a second call does not pile them up.
    if (!archiver.builtin) archiver.tokens = compile_list_format(archiver.list_format);
  }
}

}  // namespace dupsift
