#pragma once
// The text of a zlib failure: zlib's own message when it gives one.
#include <zlib.h>

#include <string>

namespace engine::trace {

inline std::string zlib_error(const z_stream& z, int code) {
  if (z.msg != nullptr) return z.msg;
  switch (code) {
    case Z_MEM_ERROR:
      return "out of memory";
    case Z_BUF_ERROR:
      return "unexpected end of stream";
    case Z_STREAM_ERROR:
      return "stream error";
    case Z_NEED_DICT:
      return "a preset dictionary is needed";
    default:
      return "error " + std::to_string(code);
  }
}

}  // namespace engine::trace
