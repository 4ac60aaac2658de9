// The web view's hardware-acceleration policy from what the machine offers and the user's
// override, and what a machine offers read from its device and driver folders.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/acceleration.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using vexa_desktop::acceleration::Machine;
using vexa_desktop::acceleration::Policy;

TEST(Acceleration, PolicyFollowsTheMachineUnlessTheUserSays) {
  struct Case {
    Machine machine;
    std::optional<std::string> override_value;
    Policy policy;
    std::string reason_has;
  };
  // No render node and no software switch, the starting point for the cases in which only the
  // override matters.
  const Machine none{};
  const Machine gpu{{"i915"}, false};
  // An empty driver name is a render node with no driver bound; one real driver beside it is
  // enough. "on" wins even over software GL. An unknown word is named in the reason but decides
  // nothing: "yes" with a GPU gives the default, "ON" without one gives never, so case matters.
  const Case cases[] = {
      {none, std::nullopt, Policy::never, "no GPU render node"},
      {none, "auto", Policy::never, "no GPU render node"},
      {none, "", Policy::never, "no GPU render node"},
      {gpu, std::nullopt, Policy::webkit_default, "i915"},
      {Machine{{"", "amdgpu"}, false}, std::nullopt, Policy::webkit_default, "amdgpu"},
      {Machine{{"vgem"}, false}, std::nullopt, Policy::never, "without a GPU"},
      {Machine{{"faux_driver", ""}, false}, std::nullopt, Policy::never, "without a GPU"},
      {Machine{{"i915"}, true}, std::nullopt, Policy::never, "LIBGL_ALWAYS_SOFTWARE"},
      {none, "on", Policy::webkit_default, "KORVANE_GPU=on"},
      {Machine{{"nvidia"}, true}, "on", Policy::webkit_default, "KORVANE_GPU=on"},
      {gpu, "off", Policy::never, "KORVANE_GPU=off"},
      {gpu, "yes", Policy::webkit_default, "KORVANE_GPU=yes is not auto, on or off"},
      {none, "ON", Policy::never, "KORVANE_GPU=ON is not auto, on or off"},
  };
  for (const Case& c : cases) {
    const auto choice = vexa_desktop::acceleration::choose(c.machine, c.override_value);
    EXPECT_EQ(choice.policy, c.policy) << c.override_value.value_or("unset") << ", " << choice.reason;
    // Looks for a fragment only, so the rest of the wording may change freely.
    EXPECT_NE(choice.reason.find(c.reason_has), std::string::npos) << choice.reason;
  }
}

TEST(Acceleration, ProbeReadsRenderNodesTheirDriversAndMesasSwitch) {
  const test_support::TempFolder folder("korvane-acceleration");
  // Two separate trees: dri lists the device nodes, and drm holds each node's link to its driver.
  const fs::path dri = folder.path / "dri", drm = folder.path / "drm";
  fs::create_directories(dri);
  // The expected list below puts the empty name of renderD129 before the "amdgpu" of renderD128,
  // so it does not follow node order.
  for (const char* node : {"card0", "card1", "renderD128", "renderD129"}) std::ofstream(dri / node) << "";
  fs::create_directories(drm / "renderD128" / "device");
  // The link's target does not exist in the temporary folder, so the driver's name has to come
  // from the link itself.
  fs::create_symlink("../../../bus/pci/drivers/amdgpu", drm / "renderD128" / "device" / "driver");
  fs::create_directories(drm / "card0" / "device");
  // A driver on a card node, there to prove that i915 stays out of the result.
  fs::create_symlink("../../../bus/pci/drivers/i915", drm / "card0" / "device" / "driver");

  // renderD129 has no driver bound; the card nodes are no render nodes.
  EXPECT_EQ(vexa_desktop::acceleration::probe(dri, drm, nullptr).render_drivers,
            (std::vector<std::string>{"", "amdgpu"}));
  // A missing device folder means no render nodes rather than an error, even though drm still
  // describes one.
  EXPECT_TRUE(vexa_desktop::acceleration::probe(folder.path / "none", drm, nullptr).render_drivers.empty());

  struct Switch {
    const char* value;
    bool software;
  };
  // nullptr stands for an unset variable. "Yes" shows that case is ignored here, and "2" that not
  // every nonzero number switches software rendering on.
  for (const Switch& s : {Switch{nullptr, false}, Switch{"1", true}, Switch{"true", true},
                          Switch{"Yes", true}, Switch{"y", true}, Switch{"0", false}, Switch{"false", false},
                          Switch{"", false}, Switch{"2", false}}) {
    EXPECT_EQ(vexa_desktop::acceleration::probe(dri, drm, s.value).software_gl, s.software)
        << (s.value ? s.value : "unset");
  }
}

}  // namespace
