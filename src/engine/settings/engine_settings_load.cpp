#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "api/client/product.hpp"
#include "src/engine/settings/engine_settings.hpp"
#include "src/engine/settings/preference_file.hpp"
#include "src/logging/logging.hpp"

namespace engine::settings {
namespace {

const logging::Module log{"engine::settings"};

// The engine's fields once lived in the window's settings.kvn; they are taken over once,
// leaving that file as it is and a copy of it as settings.pre-engine.kvn.
EngineSettings migrate(const std::filesystem::path& folder, const std::filesystem::path& engine_file,
                       const std::filesystem::path& window_file) {
  auto settings = load_kvn<EngineSettings>(window_file, "engine settings (from settings.kvn)");
  std::error_code ec;
  std::filesystem::copy_file(window_file, folder / "settings.pre-engine.kvn",
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) log.warn(fmt::format("settings.kvn not copied before the split: {}", ec.message()));
  // Written as read, before sanitising: only a legacy out_channel, which is never written,
  // goes into the list first, or the output channel would be lost.
  settings.take_legacy_out_channel();
  save_kvn(engine_file, settings);
  return settings;
}

}  // namespace

EngineSettings EngineSettings::load() {
  auto folder = api::client::product.config_dir();
  if (!folder) {
    log.warn("no config dir, using default engine settings");
    return EngineSettings{};
  }
  const auto engine_file = *folder / "engine.kvn";
  const auto window_file = *folder / "settings.kvn";
  EngineSettings settings = absent(engine_file) && present(window_file)
                                ? migrate(*folder, engine_file, window_file)
                                : load_kvn<EngineSettings>(engine_file, "engine settings");
  settings.sanitize();
  return settings;
}

}  // namespace engine::settings
