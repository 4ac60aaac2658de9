#pragma once
// Untrusted bytes (names, paths, a browser's text) as one quoted, escaped piece of a log line.
#include <string>
#include <string_view>

namespace logging {

// `bytes` in double quotes: quotes, backslashes and characters that do not print escaped,
// bytes that are not UTF-8 shown as \xNN. Any bytes at all, a sequence cut at the end included.
std::string quoted(std::string_view bytes);

}  // namespace logging
