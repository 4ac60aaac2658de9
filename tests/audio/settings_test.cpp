// The virtual host's settings: file, environment and their checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

#include "audio/host.hpp"
#include "audio/virtual/host.hpp"
#include "audio/virtual/script.hpp"

using audio::virt::Settings;

TEST(VirtualSettings, FileThenEnvironment) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("kv-virtual-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "room.conf";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the settings are read. The text mixes whole-line and trailing comments and spaces around
  // separators to cover the parser.
  std::ofstream(file) << "# a small room\n"
                         "delay_ms = 12.5\n"
                         "filter = lowpass:4000:0.7\n"
                         "formats = I24, U8\n"
                         "reflection = 7:-3   # one wall\n"
                         "rates = 44100-96000\n"
                         "noise_db = -60\n";
  ::setenv("KORVANE_VIRTUAL_CONFIG", file.c_str(), 1);
  ::setenv("KORVANE_VIRTUAL_NOISE_DB", "-50", 1);
  ::setenv("KORVANE_VIRTUAL_INVERT", "1", 1);
  // The variables and the directory are removed right after this call and before the first check,
  // so that a failed ASSERT can't leave them behind for later tests in this process.
  auto s = audio::virt::settings_from_env();
  ::unsetenv("KORVANE_VIRTUAL_CONFIG");
  ::unsetenv("KORVANE_VIRTUAL_NOISE_DB");
  ::unsetenv("KORVANE_VIRTUAL_INVERT");
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->delay_ms, 12.5);
  EXPECT_EQ(s->filter.kind, audio::virt::FilterKind::LowPass);
  EXPECT_EQ(s->filter.freq, 4000);
  EXPECT_EQ(s->formats, (std::vector{audio::SampleFormat::I24, audio::SampleFormat::U8}));
  EXPECT_EQ(s->reflection_ms, 7);
  EXPECT_EQ(s->reflection_db, -3);
  // A single "rates" entry fills both ends of the range.
  EXPECT_EQ(s->min_rate, 44100u);
  EXPECT_EQ(s->max_rate, 96000u);
  EXPECT_EQ(s->noise_db, -50) << "the environment wins over the file";
  EXPECT_TRUE(s->invert);
}

TEST(VirtualSettings, BadValuesAreRefusedByName) {
  // Covers unknown keys as well as bad values: numbers out of range, a reversed range, an unknown
  // format or filter kind, a missing second part and malformed events.
  const std::pair<const char*, const char*> bad[] = {
      {"speed", "0"},
      {"block", "0"},
      {"formats", "I24,DSD"},
      {"rates", "96000-48000"},
      {"filter", "notch:1:2"},
      {"reflection", "5"},
      {"invert", "yes"},
      {"delay_ms", "-1"},
      {"dropout", "1"},
      {"events", "1:explode"},
      {"events", "x:remove:room"},
      {"events", "1:error:room:gremlins"},
      {"colour", "blue"},
  };
  for (auto [key, value] : bad) {
    // Fresh settings for each entry, so no earlier one can influence the result.
    Settings s;
    auto r = audio::virt::apply(s, {{key, value}});
    // Must stop here on success, because a result that holds a value has no error to read below.
    ASSERT_FALSE(r) << key << " = " << value;
    EXPECT_NE(r.error().find(key), std::string::npos) << r.error();
  }
  // A line without "=" is refused while the text is split into entries, before any key is looked
  // at, so the message gives the line number, counted from 1.
  auto text = audio::virt::read_settings_text("delay_ms 3\n");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "line 1 of the virtual audio settings has no \"=\"");
}

TEST(VirtualSettings, HostIsChosenByName) {
  // The spelling differs on purpose between the requests here: "Virtual", "alsa" and "virtual"
  // show that case doesn't matter, while name() returns one fixed form.
  auto v = audio::make_host("Virtual");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)->name(), "Virtual");
  auto a = audio::make_host("alsa");
  ASSERT_TRUE(a);
  EXPECT_EQ((*a)->name(), "ALSA");
  EXPECT_EQ(audio::make_host("JACK").error().kind, audio::ErrorKind::HostNotAvailable);
  ::setenv("KORVANE_VIRTUAL_BLOCK", "lots", 1);
  // A bad setting makes make_host fail instead of falling back to a default. The error gives the
  // setting by its lower-case key, not by the environment variable.
  auto broken = audio::make_host("virtual");
  ::unsetenv("KORVANE_VIRTUAL_BLOCK");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text(), "bad value \"lots\" for virtual audio setting \"block\"");
}

// The process's host is chosen once, from the environment; a child process sees it fresh.
TEST(VirtualSettings, ProcessHostFromTheEnvironment) {
  struct Case {
    const char* host;
    const char* block;
    const char* name;
    // Expected block size of a virtual host; not looked at for ALSA.
    std::uint32_t frames;
  };
  // Unlike make_host, audio::host() doesn't fail: a virtual host with a bad block size comes up
  // with 512 frames, and an unknown host name gives ALSA, as does no name at all.
  for (auto c : {Case{"virtual", "300", "Virtual", 300}, Case{"VIRTUAL", "lots", "Virtual", 512},
                 Case{"pulse", nullptr, "ALSA", 0}, Case{nullptr, nullptr, "ALSA", 0}}) {
    // The child changes only its own copy of the environment, so the parent and the next case are
    // unaffected.
    auto pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child reports through its exit status alone and leaves by _exit, which skips the exit
    // handlers and buffered output it inherited from the test program.
    if (pid == 0) {
      c.host ? ::setenv("KORVANE_AUDIO_HOST", c.host, 1) : ::unsetenv("KORVANE_AUDIO_HOST");
      c.block ? ::setenv("KORVANE_VIRTUAL_BLOCK", c.block, 1) : ::unsetenv("KORVANE_VIRTUAL_BLOCK");
      auto h = audio::host();
      // The second call must return the same host, not build another.
      bool ok = h->name() == c.name && audio::host() == h;
      // The cast gives null for the ALSA host, which skips the block size check.
      if (auto* v = dynamic_cast<audio::virt::VirtualHost*>(h.get()))
        ok = ok && v->settings().block == c.frames;
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that crashed did not exit normally, so it fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << (c.host ? c.host : "unset");
  }
}
