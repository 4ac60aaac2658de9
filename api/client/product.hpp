#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "api/platform.hpp"

namespace api::client {

// The fixed record that names the product, its build and its per-user folder.
struct Product {
  std::string_view name;
  std::string_view id;
  // Environment variable that overrides the update service's address.
  std::string_view server_env;
  // Application word of the configuration folder's name.
  std::string_view config_name;
  // Build time as year.month.day-hourminute in the builder's local time.
  std::string_view version_display;
  // The same moment in whole seconds since 1970 (UTC); compared to decide on updates.
  std::uint64_t version_epoch;
  Platform platform;

  // The per-user configuration folder, created with its parents; none when there is
  // no home folder or the folder cannot be created.
  std::optional<std::filesystem::path> config_dir() const;

  // The update service's base address without a trailing slash.
  std::string server_url() const;
};

extern const Product product;

// The user's home folder: HOME when set and not empty, else the account entry of the
// real user id; none when neither gives one.
std::optional<std::filesystem::path> home_folder();

}  // namespace api::client
