#pragma once
// The page served at "vexa://index.html/": the default document with the module loader that
// starts the page interpreter and connects it to this window.
#include <expected>
#include <optional>
#include <string>

namespace vexa_desktop::protocol {

struct IndexOptions {
  std::string root_name = "main";
  bool headless = false;
  std::string edits_path;
  std::string server_key;
  std::optional<std::string> custom_head;
  std::optional<std::string> custom_index;
  // The default page's title, which screen readers read as the page's name: the window's own.
  std::string title = "Vexa app";
};

// The error is a configuration error: "Head element to exist" or "Body element to exist".
std::expected<std::string, std::string> index_page(const IndexOptions& options);

}  // namespace vexa_desktop::protocol
