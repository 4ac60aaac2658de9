// Reads arbitrary bytes as a message the page posts through window.ipc: a message that
// reads must read back the same from its own object form.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/ipc.hpp"

namespace {

[[noreturn]] void die(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "%s\n%s\n%s\n", what, a.c_str(), b.c_str());
  std::abort();
}

// The object form; dumping also turns numbers JSON cannot hold into null, as the page would.
std::string object_form(const vexa_desktop::ipc::IpcMessage& m) {
  return nlohmann::json{{"method", m.method}, {"params", m.params}}.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto message = vexa_desktop::ipc::parse_ipc_message(input);
  if (!message) return 0;
  const std::string written = object_form(*message);
  auto again = vexa_desktop::ipc::parse_ipc_message(written);
  if (!again) die("object form does not read", std::string(input), written);
  if (object_form(*again) != written) die("message changed", written, object_form(*again));
  auto as_array =
      vexa_desktop::ipc::parse_ipc_message(nlohmann::json::array({message->method, again->params}).dump());
  if (!as_array || object_form(*as_array) != written) die("array form differs", written, std::string(input));
  return 0;
}
