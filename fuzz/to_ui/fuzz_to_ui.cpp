// Reads arbitrary bytes as an engine message, as every client does with each line it gets;
// whatever reads must write as one line that reads back to the same message (compared through
// its text, which keeps every float's bits except a NaN's payload).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"

namespace {

[[noreturn]] void die(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "%s\n%s\n%s\n", what, a.c_str(), b.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto message = proto::parse<proto::ToUi>(input);
  if (!message) return 0;
  auto line = proto::line(*message);
  if (!line) die("a message read does not write", std::string(input), line.error());
  if (line->find('\n') != line->size() - 1) die("not one line", *line, "");
  auto again = proto::parse<proto::ToUi>(*line);
  if (!again) die("a written line does not read", *line, again.error());
  auto rewritten = proto::line(*again);
  if (!rewritten || *rewritten != *line) die("message changed", *line, rewritten.value_or(""));
  return 0;
}
