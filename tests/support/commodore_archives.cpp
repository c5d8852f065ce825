/*
 * Assembles archive images as byte strings, field by field, with fixed filler where a real archive
 * would hold computed or packed data. Numbers go through le16() and block padding through
 * to_block(), and the functions for whole archives join entries that the caller has mostly built
 * with the entry functions.
 */
#include "support/commodore_archives.h"

namespace dupsift::testing {
namespace {

std::string le16(uint32_t v) {
  // Low byte first, and bits above 16 are dropped: 0x1234 gives 34 12.
  return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}

// Pads `bytes` with `fill` to the next block of 254 bytes.
std::string to_block(std::string bytes, char fill = '\0') {
  // Rounds up: 254 bytes stay as they are, 255 become 508, and an empty string stays empty.
  bytes.resize((bytes.size() + 253) / 254 * 254, fill);
  return bytes;
}

}  // namespace

std::string arc_member(const ArcMember& m) {
  std::string header;
  header += static_cast<char>(m.version);
  header += static_cast<char>(m.mode);
  header += le16(0x1234);
  header += le16(m.size & 0xffff);
  header += static_cast<char>(m.size >> 16);
  // The fixed fields take 11 bytes, and version 2 adds 3 after the name. With a 4-byte name and
  // 240 bytes of data that is 18 + 240 = 258, so 2 blocks, which must agree with the padding by
  // to_block() below.
  size_t header_size = 11 + m.name.size() + (m.version == 2 ? 3 : 0);
  size_t blocks = (header_size + m.data.size() + 253) / 254;
  if (blocks == 0) blocks = 1;
  header += le16(static_cast<uint32_t>(blocks));
  header += m.type;
  header += static_cast<char>(m.name.size());
  header += m.name;
  // The length is given because the last byte is a NUL, where a plain literal would end.
  if (m.version == 2) header += std::string("\xfe\x21\x00", 3);
  return to_block(header + m.data, 'd');
}

std::string c64_arc(const std::vector<ArcMember>& members) {
  std::string bytes;
  for (const ArcMember& m : members) bytes += arc_member(m);
  return bytes;
}

// The loader proper is 16 bytes, so a smaller `length` cuts it. For '2' the SYS goes to 2063:
// loaded at 0x0801 (2049) without its 2 address bytes, the loader ends just before that.
std::string sda_loader(int line, char machine, size_t length) {
  std::string loader = std::string("\x01\x08\x0d\x08", 4) + le16(static_cast<uint32_t>(line)) +
                       "\x9e(" + machine + "063)" + std::string(3, '\0');
  loader.resize(length, '\xea');
  return loader;
}

std::string one_pass_crunched(const std::string& data, uint32_t size) {
  std::vector<int> bits;
  auto put = [&bits](uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
  };
  // The first 254 codes take 9 bits, the next 512 take 10, the next 1024 take 11 and the rest 12.
  // The end code counts too, so its width depends on the length of the data.
  int width = 9;
  int step = 256;
  int until_wider = 254;
  auto code = [&](uint32_t value) {
    put(value, width);
    if (width < 12 && --until_wider == 0) {
      step *= 2;
      ++width;
      until_wider = step;
    }
  };
  for (unsigned char c : data) code(c);
  code(256);
  put(0xbeef, 16);
  put(size, 24);
  put(0, 16);
  std::string bytes((bits.size() + 7) / 8, '\0');
  for (size_t i = 0; i < bits.size(); ++i) {
    // Codes are queued high bit first, but bytes fill from the low bit: a first code of 0x41 gives
    // 04, then sets bit 0 of the next byte.
    if (bits[i] != 0) bytes[i / 8] = static_cast<char>(bytes[i / 8] | (1 << (i % 8)));
  }
  return bytes;
}

std::string lynx(const std::vector<LynxEntry>& entries, const std::string& data,
                 const std::string& loader, const std::string& signature) {
  std::string directory;
  for (const LynxEntry& e : entries) directory += e.name + "\r" + e.fields;
  std::string head = loader + " 1  " + signature + "\r " + std::to_string(entries.size()) + " \r";
  return to_block(head + directory) + data;
}

std::string lynx_loader() {
  // The pieces are separate literals because the 5 of 53280 would otherwise be read as part of the
  // \x97 escape.
  return std::string("\x01\x08\x5b\x08\x0a\x00\x97", 7) + "53280,0:\x99\"USE LYNX\"" +
         std::string("\x00\x00\x00\r", 4);
}

std::string arkive_entry(uint8_t type, uint8_t last, const std::string& name, uint32_t blocks,
                         uint8_t side_sectors) {
  std::string e;
  e += static_cast<char>(type);
  e += static_cast<char>(last);
  std::string padded = name;
  padded.resize(16, '\xa0');
  e += padded;
  // A relative file's record length and the length of its last side sector.
  bool relative = side_sectors != 0;
  e += static_cast<char>(relative ? 20 : 0);
  e += std::string(6, '\0');
  e += static_cast<char>(side_sectors);
  // `blocks` includes the side sectors and must not be less than them: 130 blocks with 2 side
  // sectors leave 128, so 15 + 2 * 8 = 31.
  e += static_cast<char>(relative ? 15 + 2 * ((blocks - side_sectors) % 120) : 0);
  e += le16(blocks);
  return e;
}

std::string arkive(const std::vector<std::string>& entries, size_t data_size) {
  // The entry count is a single byte, so it holds at most 255.
  std::string bytes(1, static_cast<char>(entries.size()));
  for (const std::string& e : entries) bytes += e;
  return to_block(bytes) + std::string(data_size, 'd');
}

}  // namespace dupsift::testing
