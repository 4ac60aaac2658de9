// The Export card's files: what the save panel is offered, and the note of each outcome.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/engine/design/design.hpp"
#include "src/engine/design/strip_text.hpp"
#include "src/ui/main_window/design/exports.hpp"

namespace {

using namespace ui::main_window;
using engine::design::Design;
using engine::design::Parts;

Design two_strips() {
  Design design;
  auto& left = design.source_mut("Main L");
  left.gain_db = -3.0f;
  left.zones.push_back({.position = "Position 2", .bands = {{2000.0f, -4.0f, 2.0f}}, .peq = true, .air = {}});
  design.source_mut("Sub").delay_ms = 4.5f;
  return design;
}

TEST(Exports, StripsTextIsTheDesignsText) {
  const Design design = two_strips();
  Parts parts;
  parts.delay = false;
  const SaveOffer offer = strips_text_offer(design, parts);
  EXPECT_EQ(offer, (SaveOffer{"Export strips", "korvane-strips.txt", "Text", {"txt"},
                              engine::design::strip_text(design, parts)}));
  EXPECT_NE(offer.bytes.find("Main L"), std::string::npos);
  EXPECT_NE(offer.bytes.find("Sub"), std::string::npos);
}

TEST(Exports, CompassFileOfTheStripAndOfAZone) {
  const Design design = two_strips();
  const auto strip = compass_offer(design.sources[0], "", Parts{});
  ASSERT_TRUE(strip) << strip.error();
  EXPECT_EQ(strip->offer.title, "Save Compass setting file");
  EXPECT_EQ(strip->offer.file_name, "Main L.galileoOutputEqualization");
  EXPECT_EQ(strip->offer.filter_name, "Compass Settings");
  EXPECT_EQ(strip->offer.extensions, std::vector<std::string>{"galileoOutputEqualization"});
  EXPECT_NE(strip->offer.bytes.find("Compass Settings File"), std::string::npos);

  // The zone's band is folded in; without its part the file is the strip's own again.
  const auto zone = compass_offer(design.sources[0], "Position 2", Parts{});
  ASSERT_TRUE(zone) << zone.error();
  EXPECT_NE(zone->offer.bytes, strip->offer.bytes);
  Parts no_zone;
  no_zone.zone_eq = false;
  const auto without = compass_offer(design.sources[0], "Position 2", no_zone);
  ASSERT_TRUE(without) << without.error();
  EXPECT_NE(without->offer.bytes, zone->offer.bytes);
}

TEST(Exports, NotesOfThePanelsOutcome) {
  using ui::files::Saved;
  const std::vector<std::string> notes{"shaping not sent", "first 8 of 10 peaks"};
  struct Case {
    Saved saved;
    std::optional<std::string> exported, saved_plain, saved_with_notes;
  };
  const Case cases[] = {
      {Saved(std::optional<std::string>("/tmp/a b.txt")), "Exported to /tmp/a b.txt", "Saved /tmp/a b.txt",
       "Saved /tmp/a b.txt, shaping not sent, first 8 of 10 peaks"},
      {Saved(std::optional<std::string>()), std::nullopt, std::nullopt, std::nullopt},
      {Saved(std::unexpected("No space left on device")), "Export failed: No space left on device",
       "Save failed: No space left on device", "Save failed: No space left on device"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exported_note(c.saved), c.exported);
    EXPECT_EQ(saved_note(c.saved, {}), c.saved_plain);
    EXPECT_EQ(saved_note(c.saved, notes), c.saved_with_notes);
  }
}

}  // namespace
