// Files that reach components through form and drag data: read from disk when asked, each
// read capped, and a file that went away reports nothing instead of failing the window.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/event_data.hpp"
#include "shell/file_dialog.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using vexa_desktop::events::DesktopFileData;

// 1048576 bytes. The error texts below print the caps derived from it: mib - 1 is 1048575, mib / 2
// is 524288.
constexpr std::size_t mib = 1u << 20;

TEST(DesktopFileData, ReportsTheFileAsItIsWhenAsked) {
  test_support::TempFolder temp{"file-data"};
  const fs::path path = temp.path / "room.svg";
  // The unnamed stream closes at the end of the statement, so the text is on disk before anything
  // reads it. The later writes rely on the same thing.
  std::ofstream(path) << "<svg/>";
  // Access and modification time, both half a second past a whole second, so that rounding up or
  // an answer in milliseconds would show in last_modified().
  timespec times[2] = {{1'700'000'000, 500'000'000}, {1'700'000'000, 500'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  DesktopFileData file{path};
  EXPECT_EQ(file.name(), "room.svg");
  EXPECT_EQ(file.size(), 6u);
  EXPECT_EQ(file.last_modified(), 1'700'000'000u);  // whole seconds here, milliseconds in the dialog's reply
  EXPECT_EQ(file.content_type(), "image/svg+xml; charset=utf-8");
  EXPECT_EQ(file.read_text(mib), "<svg/>");

  std::ofstream(path) << "<svg>changed</svg>";  // nothing was kept from before
  EXPECT_EQ(file.read_bytes(mib), "<svg>changed</svg>");

  fs::remove(path);
  // Size and time fall back to 0 and so cannot tell a removed file from an empty one. The name
  // needs only the path, and only a read reports the failure.
  EXPECT_EQ(file.size(), 0u);
  EXPECT_EQ(file.last_modified(), 0u);
  EXPECT_EQ(file.name(), "room.svg");
  auto gone = file.read_bytes(mib);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "\"room.svg\" could not be read: No such file or directory");

  // The name is the path's last component: a root has none and ".." does not count as one. A byte
  // that is not UTF-8 comes out as U+FFFD.
  EXPECT_EQ(DesktopFileData{"/"}.name(), "");
  EXPECT_EQ(DesktopFileData{"/srv/.."}.name(), "");
  EXPECT_EQ(DesktopFileData{"/srv/take\xff.wav"}.name(), "take\uFFFD.wav");
  EXPECT_EQ(DesktopFileData{"/srv/notes"}.content_type(), "application/octet-stream");
  // A leading dot begins the name and not an extension, so ".profile" gets the same type as
  // "notes".
  EXPECT_EQ(DesktopFileData{"/srv/.profile"}.content_type(), "application/octet-stream");
}

TEST(DesktopFileData, ReadsAreCappedAndTextMustBeUtf8) {
  test_support::TempFolder temp{"file-data"};
  const fs::path cal = temp.path / "mic.cal";
  std::ofstream(cal) << std::string(mib, 'x');
  const fs::path binary = temp.path / "mic.txt";
  // 0xc3 opens a two-byte UTF-8 sequence, but 0x28 is "(" and no continuation byte, so read_text
  // must refuse what read_bytes accepts.
  std::ofstream(binary) << "20 0.5\n\xc3\x28";

  EXPECT_EQ(DesktopFileData{cal}.read_bytes(mib)->size(), mib);  // exactly at the cap
  // The same file one byte over the cap gives an error, not its first 1048575 bytes.
  auto over = DesktopFileData{cal}.read_bytes(mib - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "\"mic.cal\" is larger than 1048575 bytes");
  EXPECT_EQ(DesktopFileData{cal}.read_text(mib / 2).error(), "\"mic.cal\" is larger than 524288 bytes");

  auto text = DesktopFileData{binary}.read_text(mib);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "\"mic.txt\" is not UTF-8 text");
  EXPECT_TRUE(DesktopFileData{binary}.read_bytes(mib));
  EXPECT_FALSE(DesktopFileData{temp.path}.read_bytes(mib));  // a folder is no file
}

// The values the file dialog's reply gives an input's "change" event: texts stay texts, a
// file field's file becomes a file record by its path, an empty file field holds none.
TEST(DesktopFormData, FileFieldsOfTheDialogsValuesBecomeFileRecords) {
  using namespace vexa_desktop::events;
  nlohmann::json data = {
      {"value", "C:\\fakepath\\take.wav"},
      {"values",
       {{{"key", "label"}, {"text", "left"}, {"file", nullptr}},
        {{"key", "takes"}, {"text", nullptr}, {"file", {{"path", "/srv/take.wav"}, {"size", 4}}}},
        {{"key", "other"}, {"text", nullptr}, {"file", nlohmann::json::object()}}}}};
  std::any value = event_value(vdom::EventRecord{"change", 1, true, data}, {});
  // The pointer form of any_cast gives null for another type instead of throwing, so the assertion
  // below can report it.
  const auto* form = std::any_cast<DesktopFormData>(&value);
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(form->values.size(), 3u);
  EXPECT_EQ(form->values[0].first, "label");
  EXPECT_EQ(std::get<std::string>(form->values[0].second), "left");
  auto files = form->files();
  // Three values but one file: "label" holds text, and the empty object of "other" yields none.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]->path, "/srv/take.wav");
  EXPECT_EQ(files[0], form->files()[0]);  // shared, not copied

  // The paths need not exist, since only the names are asked for, and those come from the path.
  DesktopFileDragEvent drop{.mouse = {}, .files = {}, .native_paths = {"/srv/a.wav", "/srv/b.wav"}};
  auto dropped = drop.dropped_files();
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_EQ(dropped[1]->name(), "b.wav");
}

TEST(DesktopFileDragEvent, ButtonsAndModifiersFollowTheUiEventsCodes) {
  using namespace vexa_desktop::events;
  using enum MouseButton;
  struct Case {
    int button, buttons;
    MouseButton trigger;
    std::vector<MouseButton> held;
  };
  // "button" is the number of one button, "buttons" a sum of bits, and the two count differently:
  // the auxiliary button is number 1 but bit 4, the secondary is number 2 but bit 2. So 31 is all
  // five known buttons, and 33 is 1 + 32, the primary and one unknown.
  const std::vector<Case> cases = {
      {0, 1, primary, {primary}},           {1, 4, auxiliary, {auxiliary}},
      {2, 2, secondary, {secondary}},       {4, 31, fifth, {primary, secondary, auxiliary, fourth, fifth}},
      {7, 33, unknown, {primary, unknown}}, {-1, 0, unknown, {}},
  };
  for (const Case& c : cases) {
    DesktopFileDragEvent drag;
    drag.mouse.button = c.button;
    drag.mouse.buttons = c.buttons;
    EXPECT_EQ(drag.trigger_button(), c.trigger) << c.button;
    EXPECT_EQ(drag.held_buttons(), c.held) << c.buttons;
  }
  DesktopFileDragEvent drag;
  drag.mouse.shiftKey = true;
  EXPECT_EQ(drag.modifiers(), 0x200u);
  drag.mouse.altKey = drag.mouse.ctrlKey = drag.mouse.metaKey = true;
  // 0x249 is shift's 0x200 plus 0x40, 0x8 and 0x1 for the other three keys.
  EXPECT_EQ(drag.modifiers(), 0x249u);
}

}  // namespace
