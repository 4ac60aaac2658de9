// The Input card without a display: its option lists, its settings changes on the input of
// the view it was drawn for, microphone calibration files and removals, and the right pane's
// forms.
#include <fstream>

#include <gtest/gtest.h>

#include "src/ui/main_window/core/dialogs.hpp"
#include "src/ui/main_window/right_pane/config/device_choices.hpp"
#include "src/ui/main_window/window/panes.hpp"
#include "src/ui/main_window/right_pane/config/input_card.hpp"
#include "src/ui/main_window/right_pane/config/input_settings.hpp"
#include "src/ui/main_window/right_pane/config/mic_cal.hpp"
#include "src/ui/main_window/toolbar/run_control.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/ui/main_window/support/cells_fixture.hpp"

namespace {

using namespace ui::main_window;
using main_window_test::CellsFixture;
namespace ls = ui::link::link_state;
using engine::settings::EngineSettings;
using engine::wire::AudioDevice;

// Derives the name from the id, so tests can predict the shown text: "a" becomes "Name of a". Each
// pair in by_rate is a sample rate and the channels available at it.
AudioDevice device(std::string id, std::uint16_t channels, std::vector<std::pair<std::uint32_t, std::uint16_t>> by_rate = {}) {
  return AudioDevice{id, "Name of " + id, channels, std::move(by_rate)};
}

// An input on `host` whose device is `device`, last seen as `name`.
engine::settings::Input input_at(std::string host, std::string device, std::string name) {
  engine::settings::Input input;
  input.host = std::move(host);
  input.device = std::move(device);
  input.device_name = std::move(name);
  return input;
}

// Keeps only the shown text of each option.
std::vector<std::string> texts(const std::vector<Choice>& options) {
  std::vector<std::string> all;
  for (const auto& o : options) all.push_back(o.second);
  return all;
}

TEST(InputChoices, ChannelOptionsFollowTheDeviceAtTheRate) {
  struct Case {
    const char* what;
    std::optional<AudioDevice> device;
    std::uint32_t rate;
    std::vector<std::string> expected;
  };
  // A count listed for the exact rate wins, even when it is 0 and leaves no options. Without one
  // the device's general count applies, and without a device there are 2 channels.
  const Case cases[] = {
      {"missing device", std::nullopt, 48000, {"Ch 1", "Ch 2"}},
      {"no pair for the rate", device("a", 3, {{96000, 1}}), 48000, {"Ch 1", "Ch 2", "Ch 3"}},
      {"the rate's pair", device("a", 3, {{96000, 1}}), 96000, {"Ch 1"}},
      {"no channels at the rate", device("a", 3, {{96000, 0}}), 96000, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(channel_options(c.device, c.rate)), c.expected) << c.what;
  // The stored value counts from 0 while the text counts from 1.
  EXPECT_EQ(channel_options(std::nullopt, 48000)[1], Choice("1", "Ch 2"));
}

TEST(InputChoices, DevicesKeepAnUnpluggedOneAndHintAtTheLink) {
  using engine::settings::Input;
  struct Case {
    const char* what;
    std::vector<AudioDevice> devices;
    Input input;
    std::vector<Choice> expected;
  };
  // A chosen device that is no longer listed is added at the end under its last seen name. With
  // nothing listed or chosen, an ordinary driver gives an empty list, while the link driver gives
  // one entry with an empty value that serves as a hint. choose_device ignores that value when it
  // is picked.
  const Case cases[] = {
      {"plugged", {device("a", 2)}, input_at("ALSA", "a", "Name of a"), {{"a", "Name of a"}}},
      {"unplugged", {device("a", 2)}, input_at("ALSA", "gone", "Old desk"), {{"a", "Name of a"}, {"gone", "Old desk (unplugged)"}}},
      {"empty device", {}, input_at("ALSA", "", ""), {}},
      {"link without peers", {}, input_at("Brisel", "", ""), {{"", "No link found: start one in Brisel"}}},
      {"link peer gone", {}, input_at("Brisel", "p", "Stage"), {{"p", "Stage (unplugged)"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(device_options(c.devices, c.input), c.expected) << c.what;
  const engine::wire::DeviceGroups groups{{"ALSA", {}}, {"Brisel", {}}};
  EXPECT_EQ(texts(driver_options(groups)), (std::vector<std::string>{"ALSA", "Brask Link"}));
  // The stored value is the group's own name, and only the shown text differs for the link driver.
  EXPECT_EQ(driver_options(groups)[1].first, "Brisel");
}

// The list mixes real choices with two actions, adding a file and removing the chosen calibration.
// choose_mic_cal gets the picked value and has to tell them apart.
TEST(InputChoices, CalibrationsOfferMissingPathsAddAndRemove) {
  const std::vector<std::string> names{"ECM8000", "Mine"};
  EXPECT_EQ(mic_cal_options(names, ""),
            (std::vector<Choice>{{"", "None"}, {"ECM8000", "ECM8000"}, {"Mine", "Mine"}, {ADD_MIC_CAL, "Add file…"}}));
  // Removal is offered only for a calibration that is both chosen and known, and it names the one
  // it would remove.
  EXPECT_EQ(texts(mic_cal_options(names, "Mine")),
            (std::vector<std::string>{"None", "ECM8000", "Mine", "Add file…", "Remove “Mine”…"}));
  EXPECT_EQ(mic_cal_options(names, "Mine").back().first, REMOVE_MIC_CAL);
  // A chosen path that is not among the names is shown by its file name and marked as missing. It
  // gets no removal entry, since there is nothing known to remove.
  EXPECT_EQ(texts(mic_cal_options(names, "/home/me/cal/old.txt")),
            (std::vector<std::string>{"None", "ECM8000", "Mine", "old.txt (missing)", "Add file…"}));
  // "/" has no file name part, so the whole path is shown instead of an empty text.
  EXPECT_EQ(texts(mic_cal_options({}, "/")), (std::vector<std::string>{"None", "/ (missing)", "Add file…"}));
  // A string built from a plain character pointer would stop at the NUL and lose the rest. No file
  // name can contain that character, so the value cannot collide with a real path.
  EXPECT_EQ(ADD_MIC_CAL.size(), 4u);  // the NUL is part of the value
}

// A connected fixture whose "ALSA" group holds the given devices.
struct InputFixture : CellsFixture {
  // Both inputs, the measurement's and the sound level view's, start on the same driver. Writing
  // to the cell directly sends nothing, which is why the tests can count just the messages that
  // the choices cause.
  explicit InputFixture(std::vector<AudioDevice> inputs, std::vector<AudioDevice> outputs = {}) {
    link(ls::Connected{7});
    cells.shared.engine.inputs.set({{"ALSA", std::move(inputs)}});
    cells.shared.engine.outputs.set({{"ALSA", std::move(outputs)}});
    cells.shared.engine.settings.write([](EngineSettings& s) {
      s.host = "ALSA";
      s.spl_input.host = "ALSA";
    });
  }
  const EngineSettings& s() { return cells.shared.engine.settings.peek(); }
};

TEST(InputSettings, ADeviceLowersTheChannelsToItsOwnAndAnUnknownOneChangesNothing) {
  const std::vector<AudioDevice> devices{device("two", 2), device("eight", 8)};
  InputFixture f(devices);
  f.cells.shared.engine.settings.write([](EngineSettings& s) {
    s.mic_channel = 5;
    s.ref_channel = 3;
    s.ref_internal = true;
  });
  // Channels beyond the new device go to its last one: with 2 channels, 5 and 3 both become index
  // 1. The internal reference is a separate switch and stays on.
  choose_device(f.cells.shared, "two", devices, 48000, false);
  EXPECT_EQ(f.s().device, "two");
  EXPECT_EQ(f.s().device_name, "Name of two");
  EXPECT_EQ(f.s().mic_channel, 1u);
  EXPECT_EQ(f.s().ref_channel, 1u);
  EXPECT_TRUE(f.s().ref_internal);
  // Taking the messages also empties the queue, so the check at the end of this test sees only
  // what came later.
  EXPECT_EQ(f.taken().size(), 1u);  // the settings went out

  const EngineSettings before = f.s();
  // An empty id matches no listed device. Neither the settings nor the queue may change.
  choose_device(f.cells.shared, "", devices, 48000, false);  // "No link found" or a device gone
  EXPECT_EQ(f.s(), before);
  EXPECT_TRUE(f.taken().empty());
}

TEST(InputSettings, TheSoundLevelViewEditsItsOwnInputOnly) {
  const std::vector<AudioDevice> devices{device("two", 2, {{96000, 1}})};
  InputFixture f(devices, {device("two", 8)});
  f.cells.shared.engine.settings.write([](EngineSettings& s) {
    // Channels 5, 3 and 7 are all more than the input offers. If a change to the sound level input
    // also touched the measurement's side, these would be lowered or dropped.
    s.mic_channel = 5;
    s.ref_channel = 3;
    s.out_device = "two";
    s.out_channels = {0, 7};
    s.spl_input.mic_channel = 4;
  });
  const EngineSettings before = f.s();
  // The last argument, true, sends each of these four changes to the sound level view's input.
  choose_device(f.cells.shared, "two", devices, 48000, true);
  choose_rate(f.cells.shared, "96000", devices[0], std::nullopt, true);
  choose_mic_channel(f.cells.shared, "0", true);
  choose_mic_cal(f.cells.shared, f.cells.dialogs, "Mine", true);
  EngineSettings expected = before;
  // Spells out the only part allowed to differ: the device, its name, channel 0, 96000 Hz and the
  // calibration. The comparison below covers all the other settings as well.
  expected.spl_input = {"ALSA", "two", "Name of two", 0, 96000, "Mine"};
  EXPECT_EQ(f.s(), expected);
}

// A new rate can shrink both devices. Input channels are lowered to the last one left, while
// output ticks that no longer fit are dropped.
TEST(InputSettings, RateLowersInputChannelsAndDropsOutputChannelsTheOutputLacks) {
  const AudioDevice in = device("in", 8, {{96000, 2}});
  const AudioDevice out = device("out", 16, {{96000, 8}});
  InputFixture f({in}, {out});
  f.cells.shared.engine.settings.write([](EngineSettings& s) {
    s.mic_channel = 4;
    s.ref_channel = 5;
    // At 96 kHz the output has 8 channels, not 16, so the indices 0 to 7 remain: 9 and 8 go, 0 and
    // 7 stay. The input has 2, so 4 and 5 both become 1.
    s.out_channels = {9, 0, 8, 7};
  });
  choose_rate(f.cells.shared, "96000", in, out, false);
  EXPECT_EQ(f.s().sample_rate, 96000u);
  EXPECT_EQ(f.s().mic_channel, 1u);
  EXPECT_EQ(f.s().ref_channel, 1u);
  EXPECT_EQ(f.s().out_channels, (std::vector<std::uint64_t>{0, 7}));

  // None of these is a whole number that fits in 32 bits: empty, a word, negative, with a unit,
  // too large. Each gives 48000.
  for (const char* bad : {"", "fast", "-1", "96000Hz", "99999999999"}) {
    // Moves the rate away from 48000 first; otherwise a text that was simply ignored would look
    // the same as the fallback.
    choose_rate(f.cells.shared, "96000", std::nullopt, std::nullopt, false);
    choose_rate(f.cells.shared, bad, std::nullopt, std::nullopt, false);
    EXPECT_EQ(f.s().sample_rate, 48000u) << bad;
  }
}

TEST(InputSettings, ChannelsReferenceAndPolarityParseTheirValues) {
  InputFixture f({});
  struct Case {
    const char* value;
    bool ref_internal;
    std::uint64_t ref_channel;
    std::uint64_t mic_channel;
  };
  // The cases share one fixture, so their order matters. "gen" switches to the internal reference
  // and keeps channel 3 from the case before. Texts that are no number give channel 1 for the
  // reference and 0 for the microphone, which keeps the two apart.
  const Case cases[] = {{"3", false, 3, 3}, {"gen", true, 3, 0}, {"", false, 1, 0}, {"x", false, 1, 0}};
  for (const auto& c : cases) {
    choose_reference(f.cells.shared, c.value);
    choose_mic_channel(f.cells.shared, c.value, false);
    EXPECT_EQ(f.s().ref_internal, c.ref_internal) << c.value;
    EXPECT_EQ(f.s().ref_channel, c.ref_channel) << c.value;
    EXPECT_EQ(f.s().mic_channel, c.mic_channel) << c.value;
  }
  toggle_mic_invert(f.cells.shared);
  EXPECT_TRUE(f.s().mic_invert);
  toggle_mic_invert(f.cells.shared);
  EXPECT_FALSE(f.s().mic_invert);
}

// Goes through the setters while the link is connecting. Each must leave the settings as they were
// and also send nothing that the engine could act on later.
TEST(InputSettings, NotConnectedEveryChangeIsDropped) {
  const std::vector<AudioDevice> devices{device("two", 2)};
  InputFixture f(devices);
  f.link(ls::Connecting{});
  const EngineSettings before = f.s();
  // The values are valid ones, so only the state of the link can be the reason that nothing
  // changes.
  choose_driver(f.cells.shared, "ALSA", false);
  choose_device(f.cells.shared, "two", devices, 48000, false);
  choose_mic_channel(f.cells.shared, "1", false);
  toggle_mic_invert(f.cells.shared);
  choose_reference(f.cells.shared, "gen");
  choose_rate(f.cells.shared, "96000", std::nullopt, std::nullopt, false);
  choose_mic_cal(f.cells.shared, f.cells.dialogs, "Mine", false);
  EXPECT_EQ(f.s(), before);
  EXPECT_TRUE(f.taken().empty());
}

// Writes `bytes` bytes of a calibration-looking text.
std::filesystem::path write_file(const std::filesystem::path& folder, const std::string& name, std::string text,
                                 std::size_t bytes = 0) {
  // Fills up with spaces behind the text, so the pairs at its start stay readable. A size smaller
  // than the text, such as the default 0, leaves it whole and never cuts it.
  if (bytes > text.size()) text.append(bytes - text.size(), ' ');
  // The temporary stream closes at the end of this statement, so the file is complete when the
  // path is returned. Binary mode keeps the byte count exact, which the size limit test depends
  // on.
  std::ofstream(folder / name, std::ios::binary) << text;
  return folder / name;
}

// Runs the add task on the fixture's harness until it ends.
void add_file(CellsFixture& f, const std::filesystem::path& path, bool spl) {
  bool done = false;
  // The lambda has no captures on purpose. Its object is gone after this statement while the
  // coroutine may still be suspended; parameters are kept in the coroutine's frame, captures would
  // not be. The flag is passed by reference, so this function has to stay until the task has set
  // it.
  f.h.executor.spawn([](Cells cells, std::string path, bool spl, bool& done) -> vdom::Task<void> {
    auto adding = add_mic_cal_from(cells.shared, cells.dialogs, std::move(path), spl);
    co_await std::move(adding);
    done = true;
  }(f.cells, path.string(), spl, done));
  // Each try lets the harness run once more before looking at the flag. On a timeout the assertion
  // leaves this helper only, and the calling test goes on.
  ASSERT_TRUE(test_support::eventually([&] {
    f.h.settle();
    return done;
  }));
}

TEST(MicCal, AFileIsSentWithItsSummaryOnlyWhileConnected) {
  test_support::TempFolder folder("mic-cal");
  // Three pairs from 20 to 20000 Hz, which the note must sum up as "3 points, 20 Hz..20000 Hz".
  const std::string text = "20 -1.5\n1000 0\n20000 2.25\n";
  const auto path = write_file(folder.path, "ecm.txt", text);
  for (const bool connected : {true, false}) {
    CellsFixture f;
    f.link(connected ? ui::link::Link(ls::Connected{7}) : ui::link::Link(ls::Connecting{}));
    add_file(f, path, true);
    EXPECT_EQ(f.cells.shared.note.peek(), connected ? "Mic calibration: 3 points, 20 Hz..20000 Hz" : "");
    const auto sent = f.commands();
    // Offline, neither the command nor the note appears, so the user is not told of a calibration
    // that went nowhere. The size is asserted because the next check reads the first element.
    ASSERT_EQ(sent.size(), connected ? 1u : 0u);
    if (connected) {
      EXPECT_EQ(sent[0], proto::Command(proto::command::AddMicCal{"ecm.txt", text, true}));
    }
    EXPECT_FALSE(f.cells.dialogs.dialog.peek());
  }
}

TEST(MicCal, FilesThatAreNotUtf8AreReadWithReplacementsAndGiveTheirNumbers) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string sent;  // the text the engine receives
  };
  // Each byte that is not valid UTF-8 becomes the replacement character, the bytes ef bf bd, while
  // valid text passes unchanged. The literals are split before "C" because C is a hex digit and
  // would otherwise be read as part of the escape.
  const Case cases[] = {
      {"Latin-1 header", "* ECM8000 \xb0" "C 23, 0.5 \xb5V/Pa, M\xfcller\n20 -1.5\n1000 0\n20000 2.25\n",
       "* ECM8000 \xef\xbf\xbd" "C 23, 0.5 \xef\xbf\xbdV/Pa, M\xef\xbf\xbdller\n20 -1.5\n1000 0\n20000 2.25\n"},
      {"stray byte in a comment", "# made \xff here\n20 -1.5\n1000 0\n20000 2.25\n",
       "# made \xef\xbf\xbd here\n20 -1.5\n1000 0\n20000 2.25\n"},
      {"UTF-8", "* 23 \xc2\xb0" "C, M\xc3\xbcller\n20 -1.5\n1000 0\n20000 2.25\n",
       "* 23 \xc2\xb0" "C, M\xc3\xbcller\n20 -1.5\n1000 0\n20000 2.25\n"},
  };
  test_support::TempFolder folder("mic-cal");
  for (const auto& c : cases) {
    CellsFixture f;
    f.link(ls::Connected{7});
    // The same file name is used for each case, as opening it for writing replaces the earlier
    // content.
    add_file(f, write_file(folder.path, "ecm.txt", c.bytes), false);
    EXPECT_FALSE(f.cells.dialogs.dialog.peek()) << c.what;
    EXPECT_EQ(f.cells.shared.note.peek(), "Mic calibration: 3 points, 20 Hz..20000 Hz") << c.what;
    const auto sent = f.commands();
    ASSERT_EQ(sent.size(), 1u) << c.what;
    EXPECT_EQ(sent[0], proto::Command(proto::command::AddMicCal{"ecm.txt", c.sent, false})) << c.what;
  }
}

// The window's own count of points only feeds the note. Without pairs the older note stays, and
// judging the text is left to the engine, so the command still goes out.
TEST(MicCal, ATextWithoutPairsStillGoesToTheEngineAndKeepsTheNote) {
  test_support::TempFolder folder("mic-cal");
  const auto path = write_file(folder.path, "notes.txt", "just words\n");
  CellsFixture f;
  f.link(ls::Connected{7});
  f.cells.shared.note.set("earlier");
  add_file(f, path, false);
  EXPECT_EQ(f.cells.shared.note.peek(), "earlier");
  ASSERT_EQ(f.commands().size(), 1u);
}

TEST(MicCal, OneMebibyteIsReadOneByteMoreIsRefusedUnreadAndMissingFilesAreShown) {
  test_support::TempFolder folder("mic-cal");
  const std::string pairs = "20 0\n20000 0\n";
  // Exactly 1024 × 1024 bytes, the largest size still read.
  EXPECT_TRUE(read_mic_cal(write_file(folder.path, "limit.txt", pairs, 1'048'576)));

  CellsFixture f;
  f.link(ls::Connected{7});
  add_file(f, write_file(folder.path, "big.txt", pairs, 1'048'577), false);
  EXPECT_TRUE(f.commands().empty());
  // Has to hold before the next line dereferences the dialog.
  ASSERT_TRUE(f.cells.dialogs.dialog.peek());
  const auto& info = std::get<dialog::Info>(*f.cells.dialogs.dialog.peek());
  EXPECT_EQ(info.title, "Mic calibration");
  EXPECT_NE(info.html.find("big.txt is over 1024 kB: not a file for this"), std::string::npos) << info.html;

  const auto missing = read_mic_cal(folder.path / "gone.txt");
  ASSERT_FALSE(missing);
  // Only the start is compared, because the reason after the colon is worded by the system.
  EXPECT_TRUE(missing.error().starts_with("Could not read " + (folder.path / "gone.txt").string() + ": "))
      << missing.error();
}

// Picking the removal entry only opens a question. Just the primary answer may lead to a command;
// the alternate answer and cancel must both send nothing.
TEST(MicCal, RemoveAsksAndSendsOnlyOnRemove) {
  for (const Answer answer : {Answer::Primary, Answer::Alternate, Answer::Cancel}) {
    InputFixture f({});
    f.cells.shared.engine.mic_cals.set({"Mine"});
    f.cells.shared.engine.settings.write([](EngineSettings& s) { s.mic_cal_path = "Mine"; });
    f.in_window([&] { choose_mic_cal(f.cells.shared, f.cells.dialogs, REMOVE_MIC_CAL, false); });
    // The dialog carries the name of the calibration taken from the settings, so the question and
    // the later command speak of the same one.
    ASSERT_EQ(f.cells.dialogs.dialog.peek(), std::optional<Dialog>(dialog::RemoveCalibration{"Mine"}));
    answer_dialog(f.cells.dialogs, answer);
    // Lets whatever the answer set off run to its end before the commands are read; without this,
    // an empty list would prove nothing.
    f.h.settle();
    const auto sent = f.commands();
    if (answer == Answer::Primary) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0], proto::Command(proto::command::RemoveMicCal{"Mine"}));
    } else {
      EXPECT_TRUE(sent.empty());
    }
    EXPECT_EQ(f.s().mic_cal_path, "Mine");  // the engine's echo changes it, not the window
  }
}

// The right pane drawn from the fixture's cells.
CellsFixture* pane_fixture = nullptr;
// Counts the draws of the whole pane. It is never reset, so a test has to compare it with an
// earlier reading.
int pane_renders = 0;
// Builds the values the pane needs from the cells, as a window render would. Engine settings,
// devices, link and preferences are read here, so the pane follows them. The view cells are only
// handed on, which leaves live frames to the cards that show them.
vdom::Node pane_root() {
  ++pane_renders;
  auto& f = *pane_fixture;
  RenderValues v = render_values(f.cells.shared.engine.settings.get(&EngineSettings::view), f.cells.shared.engine.link(),
                                 f.cells.shared.prefs.read(), false);
  add_device_choices(v, f.cells.shared.engine.settings.read(), f.cells.shared.engine.inputs(), f.cells.shared.engine.outputs());
  return right_pane(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs,
                    f.cells.panes, f.cells.remote, v,
                    project_values(f.cells.shared, f.cells.design, f.cells.tools, f.cells.panes));
}

// Counts the places where the part starts, so "tab-btn" is also found inside "tab-btn active".
std::size_t count(const std::string& html, const std::string& part) {
  std::size_t n = 0;
  for (auto at = html.find(part); at != std::string::npos; at = html.find(part, at + 1)) ++n;
  return n;
}

// The names in the list's card headers, in order, the pinned card's left out.
std::string eq_cards(const std::string& html) {
  // Cuts the html at the pinned card. When there is none, find gives npos and the whole text is
  // kept.
  const std::string list = html.substr(0, html.find("kv-card pinned")), header = "folder static",
                    mark = "<span class=\"name\" role=\"generic\">";
  std::string names;
  for (auto at = list.find(header); at != std::string::npos; at = list.find(header, at + 1)) {
    // From each header the name starts behind the next mark and ends before the next "<": from the
    // mark followed by "Zones<" it takes "Zones". The names are joined with spaces, which makes
    // one string hold both the cards and their order.
    const auto start = list.find(mark, at) + mark.size();
    names += (names.empty() ? "" : " ") + list.substr(start, list.find('<', start) - start);
  }
  return names;
}

// Walks one pane through the Config tab, the EQ tab, the sound level view, back again, a lost link
// and the hidden pane. Later steps rely on the tab chosen earlier.
TEST(RightPane, FormsFollowTheViewTheTabAndThePreference) {
  InputFixture f({device("two", 2)});
  pane_fixture = &f;
  vdom::TestHarness pane(vdom::component(pane_root));
  pane.settle();
  std::string html = pane.html();
  EXPECT_EQ(count(html, "class=\"tab-btn active\""), 1u);
  // Counts the rows above the Measurement card, so a row added to or missing from the card before
  // it shows up here.
  EXPECT_EQ(count(html.substr(0, html.find(">Measurement<")), "class=\"row\""), 7u) << html;
  // The Config tab's cards, in their order.
  EXPECT_LT(html.find(">Measurement<"), html.find(">Readout<"));
  EXPECT_LT(html.find(">Readout<"), html.find(">Generator<"));
  EXPECT_EQ(count(html, "kv-card pinned"), 1u);
  EXPECT_NE(html.find(">Input<"), std::string::npos);
  EXPECT_NE(html.find("kv-sidebar right\""), std::string::npos);

  f.cells.panes.right_tab.set(2);
  pane.settle();
  EXPECT_EQ(eq_cards(pane.html()), "Fit EQ Shaping Zones Export");
  EXPECT_EQ(count(pane.html(), "kv-card pinned"), 1u);  // under every tab
  // find returns the first hit. The active button begins before the text "EQ" but after "Align",
  // so it can only be the EQ button.
  EXPECT_LT(pane.html().find("tab-btn active"), pane.html().find(">EQ<"));
  EXPECT_GT(pane.html().find("tab-btn active"), pane.html().find(">Align<"));

  f.cells.shared.engine.settings.set(&EngineSettings::view, engine::settings::View::Spl);
  pane.settle();
  html = pane.html();
  // The sound level view has no tabs at all and no pinned card, although the chosen tab is still
  // remembered.
  EXPECT_EQ(count(html, "tab-btn"), 0u);
  EXPECT_EQ(count(html.substr(0, html.find(">SPL<")), "class=\"row\""), 5u);
  EXPECT_EQ(count(html, "class=\"row\""), 15u);
  EXPECT_EQ(count(html, "class=\"kv-card wide\""), 2u);
  EXPECT_EQ(count(html, "kv-card pinned"), 0u);
  EXPECT_NE(html.find(">SPL Input<"), std::string::npos);
  // Polarity plays no part in a sound level, so its row must not appear for this input.
  EXPECT_EQ(html.find("Mic polarity"), std::string::npos);

  f.cells.shared.engine.settings.set(&EngineSettings::view, engine::settings::View::Transfer);
  pane.settle();
  EXPECT_EQ(f.cells.panes.right_tab.peek(), 2u);  // the EQ tab comes back
  EXPECT_EQ(eq_cards(pane.html()), "Fit EQ Shaping Zones Export");

  f.link(ls::Connecting{});
  pane.settle();
  // Without a connection the pane stays visible and is only marked as offline.
  EXPECT_NE(pane.html().find("kv-sidebar right offline"), std::string::npos);

  f.cells.shared.prefs.set(&engine::settings::Settings::right_pane, false);
  pane.settle();
  // With the preference off, the splitter has to go too, or a handle without a pane would remain.
  EXPECT_EQ(pane.html().find("kv-sidebar"), std::string::npos);
  EXPECT_EQ(pane.html().find("kv-splitter"), std::string::npos);
  // The fixture ends with this test, so the pointer must not be left referring to it.
  pane_fixture = nullptr;
}

TEST(RightPane, LiveFramesRedrawTheCardsThatShowThemNotThePane) {
  InputFixture f({});
  pane_fixture = &f;
  vdom::TestHarness pane(vdom::component(pane_root));
  pane.settle();
  // The baseline is taken after the first draw has settled; the counter still holds the draws of
  // earlier tests.
  const int renders = pane_renders;
  engine::wire::Snapshot live;
  live.running = true;
  live.sample_rate = 48000;
  // 480 samples at 48000 per second are 10 ms, the value looked for at the end.
  live.delay_samples = 480;
  live.frame = 8192;
  f.cells.view.live.set(live);
  engine::wire::MeterSnapshot meter;
  meter.running = true;
  f.cells.view.meter.set(meter);
  pane.settle();
  // Equal counts alone could also mean that nothing was drawn at all. The check for the delay
  // below shows that the card itself did pick up the frame.
  EXPECT_EQ(pane_renders, renders) << "a frame must not redraw the whole pane";
  EXPECT_NE(pane.html().find("value=\"10\""), std::string::npos) << "the delay in use";
  pane_fixture = nullptr;
}

}  // namespace
