/*
 * Builds one direction's device list, local group first; the link's devices are sorted, the local
 * ones keep their order.
 */
#include <algorithm>
#include <tuple>

#include "src/engine/wire/audio_device.hpp"

namespace engine::wire {

DeviceGroups device_groups(std::string_view host, std::vector<AudioDevice> local,
                           std::vector<AudioDevice> link) {
  DeviceGroups groups;
  if (!local.empty()) groups.emplace_back(std::string(host), std::move(local));
  // std::string compares by char_traits<char>, which orders as unsigned bytes.
  std::stable_sort(link.begin(), link.end(), [](const AudioDevice& a, const AudioDevice& b) {
    // The id decides only between equal names, which keeps the order independent of how the
    // devices arrived.
    return std::tie(a.name, a.id) < std::tie(b.name, b.id);
  });
  groups.emplace_back(std::string(LINK_GROUP), std::move(link));
  return groups;
}

}  // namespace engine::wire
