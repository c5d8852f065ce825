#include "platform/code_page.h"

#include <iconv.h>

#include <cerrno>

namespace dupsift::platform {

bool code_page_table(const std::string& name, std::array<std::string, 256>* table) {
  iconv_t converter = iconv_open("UTF-8", name.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  for (int byte = 0; byte < 256; ++byte) {
    // A converter keeps no state between the bytes of a single-byte code
    // page; it is set back all the same.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char in[1] = {static_cast<char>(byte)};
    char out[16];
    char* in_at = in;
    size_t in_left = 1;
    char* out_at = out;
    size_t out_left = sizeof out;
    size_t done = iconv(converter, &in_at, &in_left, &out_at, &out_left);
    // The bytes of a state-keeping code page come out when it is flushed.
    if (done != static_cast<size_t>(-1)) {
      done = iconv(converter, nullptr, nullptr, &out_at, &out_left);
    }
    if (done == static_cast<size_t>(-1) || in_left != 0 || out_at == out) {
      (*table)[byte] = "\xEF\xBF\xBD";
    } else {
      (*table)[byte].assign(out, static_cast<size_t>(out_at - out));
    }
  }
  iconv_close(converter);
  return true;
}

}  // namespace dupsift::platform
