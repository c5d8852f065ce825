#include "support/stored_archives.h"

#include <cstdint>
#include <string_view>

namespace dupsift::testing {
namespace {

void put8(std::string* out, uint32_t value) { out->push_back(static_cast<char>(value & 0xFF)); }

void put16(std::string* out, uint32_t value) {
  put8(out, value);
  put8(out, value >> 8);
}

void put32(std::string* out, uint32_t value) {
  put16(out, value);
  put16(out, value >> 16);
}

uint16_t dos_date(const Stamp& when) {
  return static_cast<uint16_t>(((when.year - 1980) << 9) | (when.month << 5) | when.day);
}

uint16_t dos_time(const Stamp& when) {
  return static_cast<uint16_t>((when.hour << 11) | (when.minute << 5) | (when.second / 2));
}

// CRC-16 with the reflected polynomial 0xA001, as LHarc and ARC use it.
uint16_t crc16(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

// CRC-16 with the polynomial 0x1021 from 0 (XMODEM), as CP/M libraries use it.
uint16_t crc16_ccitt(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char byte : data) {
    crc ^= static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

// The CRC-32 of zlib and PKZIP, which RAR uses for its data and headers.
uint32_t crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

// A RAR block: the low 16 bits of the CRC-32 of everything after the CRC
// field, the block type, its flags and its size, then the rest.
std::string rar_block(uint32_t type, uint32_t flags, const std::string& rest) {
  std::string block;
  put8(&block, type);
  put16(&block, flags);
  put16(&block, static_cast<uint32_t>(7 + rest.size()));
  block += rest;
  std::string out;
  put16(&out, crc32(block) & 0xFFFF);
  return out + block;
}

// A RAR 5 variable-length integer: 7 bits a byte, low bits first, the high
// bit set on every byte but the last.
void put_vint(std::string* out, uint64_t value) {
  for (; value >= 0x80; value >>= 7) put8(out, static_cast<uint32_t>((value & 0x7F) | 0x80));
  put8(out, static_cast<uint32_t>(value));
}

// A RAR 5 header: the CRC-32 of all that follows it, the size of what follows
// the size, the type, the flags, then the rest.
std::string rar5_header(uint64_t type, uint64_t flags, const std::string& rest) {
  std::string body;
  put_vint(&body, type);
  put_vint(&body, flags);
  body += rest;
  std::string sized;
  put_vint(&sized, body.size());
  sized += body;
  std::string out;
  put32(&out, crc32(sized));
  return out + sized;
}

// Seconds since 1970 of a time in UTC.
uint32_t unix_time(const Stamp& when) {
  // Days since 1970 of the civil date, counting years from March.
  int year = when.year - (when.month <= 2 ? 1 : 0);
  int era = (year >= 0 ? year : year - 399) / 400;
  int year_of_era = year - era * 400;
  int day_of_year = (153 * (when.month + (when.month > 2 ? -3 : 9)) + 2) / 5 + when.day - 1;
  int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  int64_t days = int64_t{era} * 146097 + day_of_era - 719468;
  return static_cast<uint32_t>(days * 86400 + when.hour * 3600 + when.minute * 60 + when.second);
}

}  // namespace

std::string lzh_archive(const std::vector<StoredMember>& members) {
  std::string out;
  for (const StoredMember& m : members) {
    std::string header = "-lh0-";
    put32(&header, static_cast<uint32_t>(m.data.size()));  // packed size
    put32(&header, static_cast<uint32_t>(m.data.size()));  // original size
    put16(&header, dos_time(m.when));
    put16(&header, dos_date(m.when));
    put8(&header, 0x20);  // archive attribute
    put8(&header, 0);     // header level
    put8(&header, static_cast<uint32_t>(m.name.size()));
    header += m.name;
    put16(&header, crc16(m.data));
    uint32_t checksum = 0;
    for (unsigned char byte : header) checksum += byte;
    put8(&out, static_cast<uint32_t>(header.size()));
    put8(&out, checksum);
    out += header + m.data;
  }
  put8(&out, 0);  // end of archive
  return out;
}

std::string arc_archive(const std::vector<StoredMember>& members) {
  std::string out;
  for (const StoredMember& m : members) {
    put8(&out, 0x1A);
    put8(&out, 2);  // stored
    std::string name = m.name.substr(0, 12);
    name.resize(13, '\0');
    out += name;
    put32(&out, static_cast<uint32_t>(m.data.size()));  // packed size
    put16(&out, dos_date(m.when));
    put16(&out, dos_time(m.when));
    put16(&out, crc16(m.data));
    put32(&out, static_cast<uint32_t>(m.data.size()));  // original size
    out += m.data;
  }
  put8(&out, 0x1A);
  put8(&out, 0);  // end of archive
  return out;
}

std::string rar_archive(const std::vector<StoredMember>& members) {
  std::string out = "Rar!\x1A\x07";
  out.push_back('\0');
  out += rar_block(0x73, 0, std::string(6, '\0'));  // archive header
  for (const StoredMember& m : members) {
    std::string rest;
    put32(&rest, static_cast<uint32_t>(m.data.size()));  // packed size
    put32(&rest, static_cast<uint32_t>(m.data.size()));  // unpacked size
    put8(&rest, 0);                                      // host MS-DOS
    put32(&rest, crc32(m.data));
    put32(&rest, (static_cast<uint32_t>(dos_date(m.when)) << 16) | dos_time(m.when));
    put8(&rest, 20);    // version needed to extract: 2.0
    put8(&rest, 0x30);  // store
    put16(&rest, static_cast<uint32_t>(m.name.size()));
    put32(&rest, 0x20);  // archive attribute
    rest += m.name;
    // 0x8000: a packed-size field follows the header (always set for files).
    out += rar_block(0x74, 0x8000, rest) + m.data;
  }
  out += rar_block(0x7B, 0x4000, "");  // end of archive
  return out;
}

std::string rar5_archive(const std::vector<StoredMember>& members) {
  constexpr uint64_t kMainHeader = 1, kFileHeader = 2, kEndHeader = 5;
  constexpr uint64_t kDataArea = 0x0002;  // header flag: a data size follows
  std::string out("Rar!\x1A\x07\x01\x00", 8);
  out += rar5_header(kMainHeader, 0, std::string(1, '\0'));  // archive flags: none
  for (const StoredMember& m : members) {
    std::string rest;
    put_vint(&rest, m.data.size());    // data size
    put_vint(&rest, 0x0002 | 0x0004);  // file flags: Unix time, data CRC-32
    put_vint(&rest, m.data.size());    // unpacked size
    put_vint(&rest, 0x20);             // archive attribute
    put32(&rest, unix_time(m.when));
    put32(&rest, crc32(m.data));
    put_vint(&rest, 0);  // compression: version 0, method 0 (store), 128 KiB dictionary
    put_vint(&rest, 0);  // host Windows
    put_vint(&rest, m.name.size());
    rest += m.name;
    out += rar5_header(kFileHeader, kDataArea, rest) + m.data;
  }
  out += rar5_header(kEndHeader, 0, std::string(1, '\0'));  // end flags: last volume
  return out;
}

std::string zoo_archive(const std::vector<StoredMember>& members) {
  const uint32_t kTag = 0xFDC4A7DC;
  const uint32_t kHeaderSize = 42;
  std::string out = "ZOO 2.10 Archive.\x1A";
  out.resize(20, '\0');
  put32(&out, kTag);
  put32(&out, kHeaderSize);
  put32(&out, static_cast<uint32_t>(-static_cast<int32_t>(kHeaderSize)));
  put8(&out, 2);  // version 2.0
  put8(&out, 0);
  put8(&out, 1);   // header type
  put32(&out, 0);  // no archive comment
  put16(&out, 0);
  put8(&out, 1);  // version data
  // Each entry, then its data; the last entry only ends the chain.
  auto entry = [&](const StoredMember* m, uint32_t next) {
    std::string name = m == nullptr ? "" : m->name;
    std::string directory;
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
      directory = name.substr(0, slash);
      name = name.substr(slash + 1);
    }
    size_t dot = name.find('.');
    bool short_name = name.size() <= 12 &&
                      name.find_first_of("abcdefghijklmnopqrstuvwxyz ") == std::string::npos &&
                      (dot == std::string::npos ? name.size() <= 8
                                                : dot <= 8 && name.size() - dot - 1 <= 3 &&
                                                      name.find('.', dot + 1) == std::string::npos);
    std::string long_name = short_name ? "" : name + std::string(1, '\0');
    std::string fixed;
    put32(&fixed, kTag);
    put8(&fixed, 2);  // entry type
    put8(&fixed, 0);  // stored
    put32(&fixed, next);
    put32(&fixed, 0);  // where the data begins: set below
    put16(&fixed, m == nullptr ? 0 : dos_date(m->when));
    put16(&fixed, m == nullptr ? 0 : dos_time(m->when));
    put16(&fixed, m == nullptr ? 0 : crc16(m->data));
    put32(&fixed, m == nullptr ? 0 : static_cast<uint32_t>(m->data.size()));
    put32(&fixed, m == nullptr ? 0 : static_cast<uint32_t>(m->data.size()));
    put8(&fixed, 1);  // version needed: 1.0
    put8(&fixed, 0);
    put8(&fixed, 0);   // not deleted
    put8(&fixed, 0);   // no structure
    put32(&fixed, 0);  // no comment
    put16(&fixed, 0);
    std::string short_field = short_name ? name : name.substr(0, 8);
    short_field.resize(13, '\0');
    fixed += short_field;
    std::string variable;
    put8(&variable, static_cast<uint32_t>(long_name.size()));
    put8(&variable, static_cast<uint32_t>(directory.empty() ? 0 : directory.size() + 1));
    variable += long_name;
    if (!directory.empty()) variable += directory + std::string(1, '\0');
    put16(&variable, 0);               // MS-DOS file system
    variable += std::string(3, '\0');  // attributes
    put16(&variable, 0);               // no versions
    put16(&variable, 0);
    put16(&fixed, static_cast<uint32_t>(variable.size()));
    put8(&fixed, 127);  // time zone unknown
    std::string whole = fixed;
    put16(&whole, 0);
    whole += variable;
    if (m != nullptr) {
      uint32_t data_at = static_cast<uint32_t>(out.size() + whole.size());
      for (int i = 0; i < 4; ++i) whole[10 + i] = static_cast<char>((data_at >> (8 * i)) & 0xFF);
    }
    uint16_t crc = crc16(whole);
    whole[54] = static_cast<char>(crc & 0xFF);
    whole[55] = static_cast<char>(crc >> 8);
    return whole;
  };
  for (const StoredMember& m : members) {
    size_t start = out.size();
    std::string first = entry(&m, 0);
    uint32_t next = static_cast<uint32_t>(start + first.size() + m.data.size());
    out += entry(&m, next) + m.data;
  }
  out += entry(nullptr, 0);
  return out;
}

std::string lbr_library(const std::vector<LibraryMember>& members) {
  constexpr size_t kSector = 128;
  size_t entries = members.size() + 1;
  size_t directory_sectors = (entries * 32 + kSector - 1) / kSector;
  std::string directory;
  std::string data;
  auto put_entry = [&](uint8_t status, std::string_view name, size_t first, size_t length,
                       uint16_t crc, const LibraryMember* m, size_t pad) {
    put8(&directory, status);
    std::string field(name.substr(0, 11));
    field.resize(11, ' ');
    directory += field;
    put16(&directory, static_cast<uint32_t>(first));
    put16(&directory, static_cast<uint32_t>(length));
    put16(&directory, crc);
    put16(&directory, m == nullptr ? 0 : m->created);
    put16(&directory, m == nullptr ? 0 : m->updated);
    put16(&directory, m == nullptr ? 0 : m->created_time);
    put16(&directory, m == nullptr ? 0 : m->updated_time);
    put8(&directory, static_cast<uint32_t>(pad));
    directory += std::string(5, '\0');
  };
  put_entry(0, "", 0, directory_sectors, 0, nullptr, 0);
  for (const LibraryMember& m : members) {
    std::string stored = m.data;
    size_t pad = (kSector - stored.size() % kSector) % kSector;
    stored += std::string(pad, '\x1A');
    put_entry(m.status, m.name, directory_sectors + data.size() / kSector, stored.size() / kSector,
              crc16_ccitt(stored), &m, pad);
    data += stored;
  }
  while (directory.size() < directory_sectors * kSector) {
    put8(&directory, 0xFF);  // unused
    directory += std::string(31, '\0');
  }
  return directory + data;
}

}  // namespace dupsift::testing
