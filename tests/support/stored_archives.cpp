#include "support/stored_archives.h"

#include <cstdint>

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

}  // namespace dupsift::testing
