// Decodes arbitrary bytes as a project file (gzip or plain text), as start-up recovery, opening
// and importing do; whatever decodes must save as a file that decodes to the same session
// (compared through its text). Decompression is capped at 8 MiB here, so an input that inflates
// far costs milliseconds, not the engine's 512 MiB.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "src/engine/trace/project_file.hpp"
#include "src/engine/trace/session.hpp"

namespace {

constexpr std::size_t cap = std::size_t{8} << 20;

[[noreturn]] void die(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "%s\n%s\n%s\n", what, a.substr(0, 2000).c_str(), b.substr(0, 2000).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using engine::trace::Session;
  auto session = Session::try_decode(std::span(data, size), cap);
  if (!session) return 0;
  auto text = kvn::to_compact(*session);
  if (!text) die("a decoded session does not write", text.error(), "");
  auto file = engine::trace::encode_project(*session);
  if (!file) die("a decoded session does not save", file.error(), "");
  auto again = Session::try_decode(*file, cap);
  if (!again) die("a saved session does not decode", *text, again.error());
  auto retext = kvn::to_compact(*again);
  if (!retext || *retext != *text) die("session changed", *text, retext.value_or(""));
  return 0;
}
