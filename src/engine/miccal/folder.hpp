#pragma once
// Where the calibration library lives.
#include <filesystem>
#include <optional>

namespace engine::miccal {

// The configuration folder's "miccal" sub-folder (not created here); none without a
// configuration folder.
std::optional<std::filesystem::path> library_folder();

}  // namespace engine::miccal
