/*
 * Fetches the latest build's manifest for the product's platform and returns it only if its build
 * time is later than the product's own.
 */
#include "api/client/update/check.hpp"

#include <fmt/format.h>

#include "api/client/http.hpp"

namespace api::client::update {

std::string status_error(long status) { return fmt::format("the update service answered with status {}", status); }

std::expected<std::optional<UpdateInfo>, std::string> check(const Product& product) {
  const std::string url = fmt::format("{}/api/update/latest?platform={}", product.server_url(), name(product.platform));
  auto response = http().get(url, max_answer);
  if (!response) return std::unexpected(response.error());
  // The status is judged before the length, so an oversized error page is reported by its status.
  if (response->status >= 400 && response->status <= 599) return std::unexpected(status_error(response->status));
  if (response->past_limit)
    return std::unexpected(fmt::format("the update service's answer is longer than {} KiB", max_answer >> 10));
  auto info = read_info(response->body);
  if (!info) return std::unexpected(info.error());
  // Equal build times end here too, so the current build is not offered again.
  if (info->version_epoch <= product.version_epoch) return std::optional<UpdateInfo>{};
  return std::optional<UpdateInfo>(std::move(*info));
}

}  // namespace api::client::update
