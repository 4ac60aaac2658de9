#include "src/engine/settings/first_run.hpp"

#include "src/engine/settings/preference_file.hpp"

namespace engine::settings {
namespace {

constexpr const char* ROOM_HOST = "Virtual";
constexpr const char* ROOM_ID = "Virtual:room";
constexpr const char* ROOM_NAME = "Virtual Room";
// The pink noise peaks about 15 dB over its level, and the two outputs add 6 dB on the wire.
constexpr float ROOM_LEVEL_DB = -24.0f;

}  // namespace

EngineSettings room_settings() {
  EngineSettings s;
  s.host = ROOM_HOST;
  s.device = ROOM_ID;
  s.device_name = ROOM_NAME;
  s.mic_channel = 0;
  s.ref_channel = 1;
  s.out_device = ROOM_ID;
  s.out_channels = {0, 1};
  s.signal = wire::Signal::Pink;
  s.gen_db = ROOM_LEVEL_DB;
  s.find_on_start = true;
  return s;
}

std::expected<FirstRun, std::string> write_first_run(const std::filesystem::path& folder) {
  if (present(folder / "settings.kvn")) return FirstRun::AlreadySet;
  auto written = create_kvn(folder / "engine.kvn", room_settings());
  if (!written) return std::unexpected(written.error());
  return *written ? FirstRun::Written : FirstRun::AlreadySet;
}

}  // namespace engine::settings
