#pragma once
// An asset file the page loads (icon, style sheet, font): one constant per file, named at
// build time after the file's contents, so a changed file never meets a stale cached copy.
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace shared_ui {

struct Asset {
  std::string_view file_name;  // e.g. "sun-vxh5c1b9e0d3a7f2e41.svg"

  // Where the page loads it: "/assets/" and the file name, served from the asset folder.
  std::string url() const;
};

}  // namespace shared_ui

// An asset formats as its address, ready for a "src" or "href" attribute.
template <>
struct fmt::formatter<shared_ui::Asset> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const shared_ui::Asset& asset, Context& context) const {
    return fmt::formatter<std::string_view>::format(asset.url(), context);
  }
};
