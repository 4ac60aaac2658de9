#pragma once
// The pairing token every browser presents on "/ws": 128 random bits as URL-safe text, kept
// as "web-token" in the configuration folder so that it survives restarts.
#include <expected>
#include <filesystem>
#include <string>

namespace web {

inline constexpr const char* TOKEN_FILE = "web-token";

// The token in `folder`, made there (mode 0600) by the first process that needs it; the
// error text when it can be neither read nor made.
std::expected<std::string, std::string> pairing_token(const std::filesystem::path& folder);

// The token in this user's configuration folder.
std::expected<std::string, std::string> pairing_token();

}  // namespace web
