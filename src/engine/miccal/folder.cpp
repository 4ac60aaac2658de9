/*
 * Joins the product's configuration directory with the library's sub-folder name; no directory
 * gives no path.
 */
#include "src/engine/miccal/folder.hpp"

#include "api/client/product.hpp"

namespace engine::miccal {

std::optional<std::filesystem::path> library_folder() {
  auto config = api::client::product.config_dir();
  if (!config) return std::nullopt;
  return *config / "miccal";
}

}  // namespace engine::miccal
