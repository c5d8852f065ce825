// Small Commodore archives written byte by byte from the published layouts
// (C64 ARC and SDA, Lynx, Arkive), for the tests of the readers and for
// end-to-end runs. A Commodore name is given in PETSCII; files take whole
// blocks of 254 bytes.
#ifndef DUPSIFT_TESTS_SUPPORT_COMMODORE_ARCHIVES_H_
#define DUPSIFT_TESTS_SUPPORT_COMMODORE_ARCHIVES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace dupsift::testing {

// A C64 ARC member: its header (version 1 or 2, the method, the recorded
// size) and `data` after it, in whole blocks.
struct ArcMember {
  std::string name;
  uint32_t size;
  char type = 'P';
  int mode = 0;
  std::string data = "";  // the block is filled up when it is shorter
  int version = 2;
};

std::string arc_member(const ArcMember& member);
// The members one after the other: a C64 ARC archive.
std::string c64_arc(const std::vector<ArcMember>& members);

// An SDA's BASIC loader: line `line` with its SYS, for the C64 ('2') or
// the C128 ('7'), padded to `length` bytes; the archive follows it.
std::string sda_loader(int line, char machine, size_t length);

// The bit stream of a one-pass crunched member that holds the literal bytes
// of `data` and records `size` after its end code.
std::string one_pass_crunched(const std::string& data, uint32_t size);

// A file of a Lynx directory: its name and the text after it
// (" blocks \rT\r last \r").
struct LynxEntry {
  std::string name;
  std::string fields;
};

// A Lynx archive: `loader` (may be empty), the directory of `entries` in
// its first block, then `data`.
std::string lynx(const std::vector<LynxEntry>& entries, const std::string& data,
                 const std::string& loader = "",
                 const std::string& signature = "*LYNX XVII   WILL CORLEY");
// The BASIC loader a Lynx archive opens with.
std::string lynx_loader();

// An Arkive entry: type, last block length, name (padded), blocks, and the
// side sectors of a relative file.
std::string arkive_entry(uint8_t type, uint8_t last, const std::string& name, uint32_t blocks,
                         uint8_t side_sectors = 0);
// An Arkive archive of `entries`, then `data_size` bytes of data.
std::string arkive(const std::vector<std::string>& entries, size_t data_size);

}  // namespace dupsift::testing

#endif  // DUPSIFT_TESTS_SUPPORT_COMMODORE_ARCHIVES_H_
