#pragma once
// A first run on the virtual room: starting engine settings that measure the room at once.
#include <expected>
#include <filesystem>
#include <string>

#include "src/engine/settings/engine_settings.hpp"

namespace engine::settings {

// Pink noise on both outputs of the virtual room, its microphone (input 0) measured against
// its reference wire (input 1), and the delay found on start. Both outputs sum on the wire,
// so the level leaves the pink noise's peaks well below full scale there.
EngineSettings room_settings();

enum class FirstRun { Written, AlreadySet };

// Writes room_settings() as engine.kvn in `folder` unless the folder already has engine
// settings: an engine.kvn, or a settings.kvn the engine would take them over from. Never
// replaces a file.
std::expected<FirstRun, std::string> write_first_run(const std::filesystem::path& folder);

}  // namespace engine::settings
