// The ALSA host on a machine without sound cards.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "audio/alsa/host.hpp"

namespace {

bool has_sound_cards() {
    std::ifstream cards("/proc/asound/cards");
    if (!cards) return false;
    std::stringstream text;
    text << cards.rdbuf();
    return text.str().find("no soundcards") == std::string::npos && !text.str().empty();
}

}  // namespace

TEST(Alsa, StartsAndListsWithoutError) {
    auto host = audio::alsa::make_host();
    EXPECT_EQ(host->name(), "ALSA");
    auto devices = host->devices();
    ASSERT_TRUE(devices) << devices.error().text();
    for (const auto& d : *devices) {
        EXPECT_TRUE(d->uid());
        EXPECT_TRUE(d->supports(audio::Direction::Input) || d->supports(audio::Direction::Output));
        EXPECT_NE(d->uid(), "null");
    }
    if (!has_sound_cards()) {
        EXPECT_TRUE(devices->empty()) << "listed " << *devices->front()->uid();
        EXPECT_FALSE(host->default_uid(audio::Direction::Input));
        EXPECT_FALSE(host->default_uid(audio::Direction::Output));
    }
    ASSERT_TRUE(host->devices()) << "a second listing works as the first";
}
