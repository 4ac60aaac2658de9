/*
 * Builds an asset's page address, dropping leading slashes: "/a.svg" gives "/assets/a.svg".
 */
#include "shared-ui/src/asset.hpp"

namespace shared_ui {

std::string Asset::url() const {
  std::string_view name = file_name;
  while (name.starts_with('/')) name.remove_prefix(1);
  return "/assets/" + std::string(name);
}

}  // namespace shared_ui
