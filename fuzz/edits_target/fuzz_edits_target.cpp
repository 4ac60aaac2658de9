// Reads arbitrary bytes as an edit-channel request target and the client key ("target\nkey"):
// every refusal is one of the three answers, an accepted target names its id and carries
// the key, and a well-formed target made from the same parts is accepted with its id.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/edits_target.hpp"

namespace {

[[noreturn]] void die(const char* what, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "%s\n%.*s\n%.*s\n", what, static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data());
  std::abort();
}

void check_refusal(const vexa_desktop::edits::Refusal& r, std::string_view target) {
  const bool known = (r.status == 400 && (r.text == "Bad Request: Invalid webview ID" ||
                                          r.text == "Bad Request: Missing key")) ||
                     (r.status == 403 && r.text == "Forbidden: Invalid key");
  if (!known) die("unknown refusal", target, r.text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\n');
  const std::string_view target = input.substr(0, cut);
  const std::string_view key = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  auto checked = vexa_desktop::edits::check_edits_target(target, key);
  if (!checked) {
    check_refusal(checked.error(), target);
  } else {
    if (target.find(std::to_string(*checked)) == std::string_view::npos)
      die("id not in the target", target, key);
    if (target.find(key) == std::string_view::npos) die("accepted without the key", target, key);
  }

  // A key as the page sends it is not empty and holds no separator; the id comes from the input's first
  // bytes.
  if (key.empty() || key.find_first_of("/?") != std::string_view::npos) return 0;
  std::uint32_t id = 0;
  for (std::size_t i = 0; i < 4 && i < size; ++i) id = id << 8 | data[i];
  const std::string made = "/" + std::to_string(id) + "/" + std::string(key) + "?from=fuzz";
  auto accepted = vexa_desktop::edits::check_edits_target(made, key);
  if (!accepted || *accepted != id) die("well-formed target refused", made, key);
  std::string other(key);
  other.push_back('x');
  auto refused = vexa_desktop::edits::check_edits_target(made, other);
  if (refused || refused.error().status != 403) die("wrong key accepted", made, other);
  return 0;
}
