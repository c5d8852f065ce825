/*
 * Runs archives held in memory through the builtin reader and turns the resulting members into
 * text that tests can compare line by line.
 */
#include "support/builtin_reads.h"

#include <cstdio>

#include "listing/builtin/builtin_reader.h"
#include "listing/builtin/byte_source.h"
#include "support/e2e.h"

namespace dupsift::testing {

std::string describe(const ContentsRecord& m) {
  // Only the numbers go through the fixed buffer; the name is joined on afterwards, so its length
  // cannot cut them off.
  char text[80];
  std::snprintf(text, sizeof text, " %d %04d-%02d-%02d %02d:%02d:%02d", m.size, m.year, m.month,
                m.day, m.hour, m.minute, m.second);
  return m.name_text() + text;
}

std::vector<std::string> describe(const builtin::ReadResult& result) {
  std::vector<std::string> lines;
  for (const ContentsRecord& m : result.members) lines.push_back(describe(m));
  return lines;
}

builtin::ReadResult read_bytes(const std::string& bytes) {
  builtin::MemorySource source(bytes);
  return builtin::read_archive(source);
}

bool installed(const std::string& program) {
  return run_shell("command -v " + program + " >/dev/null 2>&1") == 0;
}

}  // namespace dupsift::testing
