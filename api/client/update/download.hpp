#pragma once
// Fetching an offered build, checking it and keeping it in the user's Downloads folder.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "api/client/product.hpp"
#include "api/client/update/info.hpp"
#include "api/ed25519.hpp"

namespace api::client::update {

// The XDG download folder (XDG_DOWNLOAD_DIR of user-dirs.dirs in the user's configuration
// folder) when it is a folder, else the home folder; none without a home folder.
std::optional<std::filesystem::path> downloads_folder();

// Checks the answer, fetches its file (at most `size` bytes plus one are read), checks the
// bytes and writes them whole as `folder`/{file name}, by way of a private folder made beside
// it. The path written, or the first failure's text; nothing stays behind on failure. Blocks.
std::expected<std::filesystem::path, std::string> download(const Product& product, const UpdateInfo& info,
                                                            const std::filesystem::path& folder,
                                                            std::string_view release_key = release_public_key);

}  // namespace api::client::update
