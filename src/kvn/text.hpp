#pragma once
// How scalars become text: escaped texts, names, numbers.

#include <cstdint>
#include <string>
#include <string_view>

namespace kvn::detail {

// Appends `text` in double quotes with the writer's escapes; `text` must be valid UTF-8.
void append_quoted(std::string& out, std::string_view text);
// Appends one character as it stands inside quotes (escaped where needed).
void append_escaped_char(std::string& out, char32_t c);

enum class NameForm { plain, raw, invalid };
// How a field, variant or type name is written.
NameForm name_form(std::string_view name);
inline bool needs_raw_name(std::string_view name) { return name_form(name) == NameForm::raw; }

// Shortest positional decimal text that reads back to the same bits.
void append_f32(std::string& out, float v);
void append_f64(std::string& out, double v);

}  // namespace kvn::detail
