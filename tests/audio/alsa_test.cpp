// The ALSA host: on a machine without sound cards, and on a configured PCM.
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/alsa/host.hpp"
#include "tests/support/eventually.hpp"

namespace {

// A missing or empty file counts as no cards, as does the kernel's "no soundcards" line.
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
    // The message is evaluated only when the expectation fails, so `front` is not called on an
    // empty list.
    EXPECT_TRUE(devices->empty()) << "listed " << *devices->front()->uid();
    EXPECT_FALSE(host->default_uid(audio::Direction::Input));
    EXPECT_FALSE(host->default_uid(audio::Direction::Output));
  }
  ASSERT_TRUE(host->devices()) << "a second listing works as the first";
}

// A PCM of the user's ALSA configuration (a null device here) is listed, and streams on
// it run both ways. In a child process: ALSA reads its configuration once per process.
TEST(Alsa, StreamsOnAConfiguredPcm) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  auto home = std::filesystem::temp_directory_path() / ("kv-alsa-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // fork.
  std::ofstream(home / ".asoundrc") << "pcm.kvtest {\n"
                                       "    type null\n"
                                       "    hint { show on description \"Korvane test PCM\" }\n"
                                       "}\n";
  auto pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child leaves through `_exit` with a code for the step that failed, so it never runs the
  // parent's remaining tests or exit handlers.
  if (pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    snd_config_update_free_global();  // read again, with this home's configuration
    auto host = audio::alsa::make_host();
    auto devices = host->devices();
    if (!devices) ::_exit(2);
    audio::DevicePtr pcm;
    for (auto& d : *devices)
      if (d->uid() == "kvtest") pcm = d;
    if (!pcm) ::_exit(3);
    if (auto desc = pcm->description(); !desc || desc->name != "Korvane test PCM") ::_exit(3);
    if (!pcm->supports(audio::Direction::Input) || !pcm->supports(audio::Direction::Output)) ::_exit(4);
    // Atomic, because the stream callbacks may count on other threads while this one waits.
    std::atomic<std::size_t> heard{0}, played{0};
    auto config = pcm->default_config(audio::Direction::Input);
    if (!config) ::_exit(5);
    auto in = pcm->build_input(
        {2, 48000, audio::SampleFormat::I16, 256}, [&](const std::byte*, std::size_t n) { heard += n; },
        nullptr);
    // `n` counts samples over all channels, not frames or bytes, hence the factor sizeof(float).
    auto out = pcm->build_output(
        {2, 48000, audio::SampleFormat::F32, 256},
        [&](std::byte* data, std::size_t n) {
          std::memset(data, 0, n * sizeof(float));
          played += n;
        },
        nullptr);
    if (!in || !out || !(*in)->start() || !(*out)->start()) ::_exit(6);
    // 9600 samples are 4800 frames of two channels, a tenth of a second at 48 kHz.
    test_support::eventually([&] { return heard >= 9600 && played >= 9600; }, std::chrono::seconds(5));
    in->reset();
    out->reset();
    ::_exit(heard >= 9600 && played >= 9600 ? 0 : 7);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Only after the child has ended, since it reads its configuration from here.
  std::filesystem::remove_all(home);
  // The exit code means something only if the child was not ended by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2 no list, 3 not listed, 4 a direction missing, 5 no default, "
                                       "6 no stream, 7 no samples";
}
