// The characters of a code page as UTF-8, through iconv.
#ifndef DUPSIFT_PLATFORM_CODE_PAGE_H_
#define DUPSIFT_PLATFORM_CODE_PAGE_H_

#include <array>
#include <string>

namespace dupsift::platform {

// The UTF-8 form of each byte of the code page `name` (iconv's spelling, such
// as "CP437" or "CP850"), read as a code page of one byte per character: a
// byte the code page does not map on its own is U+FFFD. False when iconv
// does not know the name.
[[nodiscard]] bool code_page_table(const std::string& name, std::array<std::string, 256>* table);

}  // namespace dupsift::platform

#endif  // DUPSIFT_PLATFORM_CODE_PAGE_H_
