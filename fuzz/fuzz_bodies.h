// The bodies of the fuzz targets. Each fuzzer hands its input to one of
// them; the regression test feeds them every file of the corpora, so that
// the inputs the fuzzers found run in every build.
#ifndef DUPSIFT_FUZZ_FUZZ_BODIES_H_
#define DUPSIFT_FUZZ_FUZZ_BODIES_H_

#include <cstddef>
#include <cstdint>

namespace dupsift {

// The input split at zero bytes and line feeds is the argument vector for
// the program's qualifier table.
void fuzz_qualifier_parser(const uint8_t* data, size_t size);
// The input is a configuration file.
void fuzz_configuration(const uint8_t* data, size_t size);
// The first line is an ArchiveListFormat template, the rest a work file.
void fuzz_listing_parser(const uint8_t* data, size_t size);
// The input is a section's FILES.BBS: a build scan, an update scan and the
// description lookup run over it.
void fuzz_files_bbs(const uint8_t* data, size_t size);
// The first byte chooses the action (bit 0: remove, else describe) and the
// archive among the entries of the rest, a section's FILES.BBS, which is
// rewritten for it on a scratch copy.
void fuzz_files_bbs_rewrite(const uint8_t* data, size_t size);
// Two little-endian 16-bit lengths, then the directory file, the archive
// file and the contents file of a database that is opened and displayed.
void fuzz_database(const uint8_t* data, size_t size);
// Every line of the input is read back as a marked report line.
void fuzz_report_readback(const uint8_t* data, size_t size);
// The input is an archive, read by one builtin reader (the last: by the
// reader its content chooses).
void fuzz_zip_reader(const uint8_t* data, size_t size);
void fuzz_arc_reader(const uint8_t* data, size_t size);
void fuzz_arj_reader(const uint8_t* data, size_t size);
void fuzz_lzh_reader(const uint8_t* data, size_t size);
void fuzz_lbr_reader(const uint8_t* data, size_t size);
void fuzz_zoo_reader(const uint8_t* data, size_t size);
void fuzz_libarchive_reader(const uint8_t* data, size_t size);
void fuzz_c64_arc_reader(const uint8_t* data, size_t size);
void fuzz_lynx_reader(const uint8_t* data, size_t size);
void fuzz_arkive_reader(const uint8_t* data, size_t size);
void fuzz_builtin_reader(const uint8_t* data, size_t size);

}  // namespace dupsift

#endif  // DUPSIFT_FUZZ_FUZZ_BODIES_H_
