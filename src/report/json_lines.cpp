/*
 * Makes the values of the JSON output from record bytes, paths, dates and CRC kinds, and writes
 * each finished object as one line. A JsonText loads its code page table once, and every later
 * conversion reads from it; paths are first tested for being UTF-8 already. Both date functions
 * share one formatter, whose length of 0 becomes null.
 */
#include "report/json_lines.h"

#include <cstdint>

#include "platform/code_page.h"
#include "util/format.h"

namespace dupsift {

JsonText::JsonText(const std::string& code_page) {
  if (!platform::code_page_table(code_page, &table_)) {
    (void)platform::code_page_table("CP437", &table_);
  }
  // One differing entry among the first 128 turns the shortcut in append_text off, and every byte
  // then goes through the table.
  for (int byte = 0; byte < 128; ++byte) {
    ascii_kept_ = ascii_kept_ && table_[byte] == std::string(1, static_cast<char>(byte));
  }
}

std::string JsonText::text(std::string_view bytes) const {
  std::string out;
  append_text(bytes, &out);
  return out;
}

void JsonText::append_text(std::string_view bytes, std::string* out) const {
  out->reserve(out->size() + bytes.size());
  for (char c : bytes) {
    // Plain char may be signed, and a byte from 0x80 up would then be a negative index.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 128 && ascii_kept_) {
      out->push_back(c);
    } else {
      *out += table_[byte];
    }
  }
}

std::string JsonText::path(std::string_view bytes) const {
  std::string out;
  append_path(bytes, &out);
  return out;
}

void JsonText::append_path(std::string_view bytes, std::string* out) const {
  // The path is judged as a whole: a single malformed sequence sends all its bytes through the
  // table.
  if (valid_utf8(bytes)) {
    out->append(bytes);
  } else {
    append_text(bytes, out);
  }
}

bool valid_utf8(std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    size_t length = 0;
    uint32_t code = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, so two-byte sequences need no check for them
    // later.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07u;
    } else {
      return false;
    }
    // Comparing what is left keeps the loop below from reading past the end when a sequence is cut
    // off.
    if (bytes.size() - at < length) return false;
    for (size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(bytes[at + k]);
      if ((next & 0xC0u) != 0x80u) return false;
      // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      code = (code << 6) | (next & 0x3Fu);
    }
    // E0 80 80 decodes to 0 and is refused as overlong, ED A0 80 to 0xD800 as a surrogate, and F4
    // 90 80 80 to 0x110000 as too large.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    at += length;
  }
  return true;
}

namespace {

// Writes "YYYY-MM-DDTHH:MM:SS" at `text` (room for 64 bytes); 0 when a
// field is out of its range.
size_t write_iso_date_time(const platform::DateTime& when, char* text) {
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month has to be checked before it indexes kDays. Nothing is written to the text until all
  // checks pass.
  if (when.year < 1 || when.year > 9999 || when.month < 1 || when.month > 12 || when.day < 1 ||
      when.hour < 0 || when.hour > 23 || when.minute < 0 || when.minute > 59 || when.second < 0 ||
      when.second > 59) {
    return 0;
  }
  // 2024 and 2000 are leap years, 1900 is not.
  bool leap = (when.year % 4 == 0 && when.year % 100 != 0) || when.year % 400 == 0;
  int days = when.month == 2 && !leap ? 28 : kDays[when.month - 1];
  if (when.day > days) return 0;
  char* at = text;
  at += write_decimal(at, when.year, 4, Fill::kZeros);
  *at++ = '-';
  at += write_decimal(at, when.month, 2, Fill::kZeros);
  *at++ = '-';
  at += write_decimal(at, when.day, 2, Fill::kZeros);
  *at++ = 'T';
  at += write_decimal(at, when.hour, 2, Fill::kZeros);
  *at++ = ':';
  at += write_decimal(at, when.minute, 2, Fill::kZeros);
  *at++ = ':';
  at += write_decimal(at, when.second, 2, Fill::kZeros);
  return static_cast<size_t>(at - text);
}

}  // namespace

Json json_date_time(const platform::DateTime& when) {
  char text[64];  // room for each field's widest writing
  size_t length = write_iso_date_time(when, text);
  if (length == 0) return nullptr;
  return std::string(text, length);
}

// A null replaces the slot's string, so the next valid date has to make a new one.
void set_json_date_time(Json& slot, const platform::DateTime& when) {
  char text[64];
  size_t length = write_iso_date_time(when, text);
  if (length == 0) {
    slot = nullptr;
    return;
  }
  set_json_string(slot, [&](std::string* out) { out->assign(text, length); });
}

Json json_crc_kind(CrcKind kind) {
  switch (kind) {
    case CrcKind::kCrc32:
      return "crc32";
    case CrcKind::kCrc16:
      return "crc16";
    case CrcKind::kNone:
      break;
  }
  return nullptr;
}

// The indent of -1 keeps the object on one line, and line feeds inside strings are escaped, so the
// one appended here is the only one.
void append_json_line(OutputBuffer& out, const Json& object) {
  // Every string was made UTF-8; a slip is replaced, never a fault.
  out.append(object.dump(-1, ' ', false, Json::error_handler_t::replace));
  out.append('\n');
}

}  // namespace dupsift
