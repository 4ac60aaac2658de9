#pragma once
// The fixture of the in-process engine's tests: a fresh configuration folder per test and the
// log events of the engine's owner.
#include "tests/engine/owner/client.hpp"
#include "tests/support/config_folder.hpp"
#include "tests/support/virtual_host.hpp"

namespace engine::owner::testing {

struct Names {
  static constexpr const char* module = "Korvane::engine::owner";
  static constexpr const char* folder = "korvane-owner";
};

using OwnerTest = test_support::ConfigFolderTest<Names>;

}  // namespace engine::owner::testing
