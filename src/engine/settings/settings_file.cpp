#include <mutex>
#include <optional>

#include "api/client/product.hpp"
#include "src/engine/settings/preference_file.hpp"
#include "src/engine/settings/settings.hpp"
#include "src/logging/logging.hpp"
#include "src/logging/repeated_failure.hpp"

namespace engine::settings {
namespace {

const logging::Module log{"engine::settings"};

// The record whose save failed last, kept until a later save or try writes it, and the
// failure last logged: a disk that stays full is logged once, however often it is tried.
struct Unsaved {
  std::mutex mutex;
  std::optional<Settings> record;
  logging::RepeatedFailure failure;
};

Unsaved& unsaved() {
  static Unsaved kept;
  return kept;
}

// Called with the lock held, so that a try and a new save never write at once.
bool write(Unsaved& kept, const Settings& record) {
  auto folder = api::client::product.config_dir();
  if (!folder) {
    kept.record = record;
    return false;
  }
  if (auto written = write_kvn(*folder / "settings.kvn", record); !written) {
    if (kept.failure.is_new(written.error())) detail::log_not_saved(written.error());
    kept.record = record;
    return false;
  }
  kept.failure.succeeded();
  kept.record.reset();
  return true;
}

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
  Unsaved& kept = unsaved();
  std::lock_guard lock(kept.mutex);
  write(kept, *this);
}

bool Settings::save_pending() {
  Unsaved& kept = unsaved();
  std::lock_guard lock(kept.mutex);
  if (!kept.record) return true;
  const Settings record = *kept.record;
  return write(kept, record);
}

}  // namespace engine::settings
