#include "api/client/product.hpp"
#include "src/engine/settings/preference_file.hpp"
#include "src/engine/settings/settings.hpp"
#include "src/logging/logging.hpp"

namespace engine::settings {
namespace {

const logging::Module log{"engine::settings"};

}  // namespace

Settings Settings::load() {
  auto folder = api::client::product.config_dir();
  if (!folder) {
    log.warn("no config dir, using default settings");
    return Settings{};
  }
  auto settings = load_kvn<Settings>(*folder / "settings.kvn", "settings");
  settings.repair();
  return settings;
}

void Settings::save() const {
  auto folder = api::client::product.config_dir();
  if (!folder) return;
  save_kvn(*folder / "settings.kvn", *this);
}

}  // namespace engine::settings
