#pragma once
// Strip names as processor files and text exports write them: a line break or other control
// character in a name would start a line of its own there (a parameter line, in a settings file).
#include <string>
#include <string_view>

namespace engine::design {

// `name` (UTF-8) with every control character (U+0000 ... U+001F, U+007F ... U+009F) made a space.
inline std::string printable_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f) {
      out += ' ';
    } else if (c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9f) {
      out += ' ';  // a C1 control, two bytes in UTF-8
      ++i;
    } else {
      out += name[i];
    }
  }
  return out;
}

}  // namespace engine::design
