// A file input's request for the open panel: reading it from its header, the panel's filter
// from the input's "accept" text, and the reply that puts the chosen files, read from disk,
// where the input's old values stood.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/base64.hpp"
#include "shell/file_chooser.hpp"
#include "shell/file_dialog.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vexa_desktop::file_dialog;
using nlohmann::json;

std::string header_of(const std::string& text) { return api::base64_encode(std::string_view(text)); }

// A complete request that is valid as it stands. Tests copy it and spoil one field, so each
// failure has a single cause.
const json request_json = {
    {"accept", ".wav"}, {"multiple", true}, {"directory", false},     {"event", "change&input"},
    {"target", 7},      {"bubbles", true},  {"target_name", "takes"}, {"values", json::array()}};

// Sets access and modification time alike. ASSERT_EQ returns from the function it stands in, so
// this helper must return void, and a failure here does not stop the calling test.
void set_mtime(const fs::path& file, time_t seconds, long nanoseconds) {
  timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(FileDialogRequest, IsReadFromItsHeaderOrTheStepThatFailedIsNamed) {
  // The encoded temporary lives until the end of the full expression, so the pointer from c_str()
  // holds for the whole call.
  auto object = read_request(header_of(request_json.dump()).c_str());
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(object->accept, ".wav");
  EXPECT_TRUE(object->multiple);
  EXPECT_EQ(object->target, 7u);
  EXPECT_EQ(object->target_name, "takes");

  // The same fields as an array in field order; an absent "accept" means every file.
  json array = {nullptr, false, true, "change&input", 3, false, "", json::array()};
  auto from_array = read_request(header_of(array.dump()).c_str());
  ASSERT_TRUE(from_array) << from_array.error();
  // The array's first place, null, is "accept", and its third, true, is "directory". A shifted
  // field order would fail here or on the next line.
  EXPECT_FALSE(from_array->accept);
  EXPECT_TRUE(from_array->directory);
  json without_accept = request_json;
  without_accept.erase("accept");
  // An unknown key is passed over, whereas leaving out "target_name" below is an error.
  without_accept["unknown"] = 1;
  EXPECT_TRUE(read_request(header_of(without_accept.dump()).c_str()));

  json missing = request_json;
  missing.erase("target_name");
  json wrong_type = request_json;
  wrong_type["multiple"] = "yes";
  json bad_value = request_json;
  // The wrong type sits two levels down, a number as a file's path, to show that nested values are
  // checked too.
  bad_value["values"] = json::array({{{"key", "a"}, {"file", {{"path", 4}}}}});
  struct Case {
    std::optional<std::string> header;
    std::string error_start;
  };
  // The rows follow the steps of reading: header present, base64, JSON syntax, then the shape of
  // the value. Only the start of each text is compared, which leaves the parser's own details free
  // to differ.
  const std::vector<Case> cases = {
      {std::nullopt, "Failed to get x-vexa-data header"},
      {"not base64!", "Failed to decode x-vexa-data header from base64"},
      {header_of("{not json"), "Failed to parse x-vexa-data header as JSON"},
      {header_of("42"),
       "Failed to parse x-vexa-data header as JSON: invalid type: an integer, expected struct "
       "FileDialogRequest"},
      {header_of(missing.dump()), "Failed to parse x-vexa-data header as JSON: missing field `target_name`"},
      {header_of(wrong_type.dump()), "Failed to parse x-vexa-data header as JSON: invalid type: a string"},
      {header_of(bad_value.dump()), "Failed to parse x-vexa-data header as JSON"},
      {header_of(json::array({false}).dump()),
       "Failed to parse x-vexa-data header as JSON: invalid length 1"},
  };
  for (const Case& c : cases) {
    // An absent header is passed as a null pointer, which is not the same as an empty text.
    auto read = read_request(c.header ? c.header->c_str() : nullptr);
    ASSERT_FALSE(read) << c.error_start;
    EXPECT_TRUE(read.error().starts_with(c.error_start)) << read.error();
  }
}

TEST(FileDialogFilter, TheAcceptTextGivesOneFilterOfEveryEntrysExtensions) {
  struct Case {
    std::optional<std::string> accept;
    std::string name;
    std::vector<std::string> extensions;
  };
  const std::vector<Case> cases = {
      {"image/*, .pdf",
       "*.png, *.jpg, *.jpeg, *.gif, *.webp, *.pdf",
       {"png", "jpg", "jpeg", "gif", "webp", "pdf"}},
      {"application/pdf", "", {}},
      {std::nullopt, "*.*", {"*"}},
      {"audio/*,video/*", "*.mp3, *.wav, *.ogg, *.mp4, *.webm", {"mp3", "wav", "ogg", "mp4", "webm"}},
      {"\u00a0.kvproject\u3000, ,.txt",
       "*.kvproject, *.txt",
       {"kvproject", "txt"}},  // Unicode spaces trimmed
      {".wav,.wav", "*.wav, *.wav", {"wav", "wav"}},
  };
  for (const Case& c : cases) {
    ChooserFilter filter = chooser_filter(c.accept);
    EXPECT_EQ(filter.name, c.name) << c.accept.value_or("(none)");
    EXPECT_EQ(filter.extensions, c.extensions) << c.accept.value_or("(none)");
  }
}

TEST(FileDialogFilter, AFolderInputPicksFoldersWithoutAFilter) {
  using vexa_desktop::file_chooser::Pick;
  struct Case {
    bool directory, multiple;
    Pick pick;
    std::vector<std::string> extensions;
  };
  const std::vector<Case> cases = {
      {true, true, Pick::folders, {}},  // whatever the accept text says
      {true, false, Pick::folder, {}},
      {false, true, Pick::files, {"png", "jpg", "jpeg", "gif", "webp"}},
      {false, false, Pick::file, {"png", "jpg", "jpeg", "gif", "webp"}},
  };
  for (const Case& c : cases) {
    FileDialogRequest request;
    // Every row gets the same accept text, so the empty lists of the folder rows can come only
    // from the directory flag.
    request.accept = "image/*";
    request.multiple = c.multiple;
    request.directory = c.directory;
    auto panel = panel_for(request);
    EXPECT_EQ(panel.pick, c.pick) << c.directory << c.multiple;
    EXPECT_EQ(panel.extensions, c.extensions) << c.directory << c.multiple;
  }
}

// GTK's patterns are case-sensitive: the panel's filter must still show "TAKE.KVPROJECT".
TEST(FileDialogFilter, PatternsMatchAnyCaseOfTheExtension) {
  using vexa_desktop::file_chooser::pattern_of;
  EXPECT_EQ(pattern_of("kvproject"), "*.[kK][vV][pP][rR][oO][jJ][eE][cC][tT]");
  // A new filter has a floating reference. Sinking it makes the test its owner, and the unref at
  // the end releases it.
  GtkFileFilter* filter = GTK_FILE_FILTER(g_object_ref_sink(gtk_file_filter_new()));
  gtk_file_filter_add_pattern(filter, pattern_of("kvproject").c_str());
  // One filter holds both patterns, and a name is shown as soon as either matches. The dot inside
  // "tar.gz" has to survive beside the bracketed letters.
  gtk_file_filter_add_pattern(filter, pattern_of("tar.gz").c_str());
  auto shows = [&](const char* name) {
    GtkFileFilterInfo info{};
    // Tells GTK which fields of the info are filled in. The patterns are matched against the
    // display name.
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    return gtk_file_filter_filter(filter, &info) == TRUE;
  };
  EXPECT_TRUE(shows("take.kvproject"));
  EXPECT_TRUE(shows("TAKE.KVPROJECT"));
  EXPECT_TRUE(shows("Take.KvProject"));
  EXPECT_TRUE(shows("set.TAR.gz"));
  // A pattern must match the whole name: a further ".txt" after the extension fails, and so does a
  // name without the dot.
  EXPECT_FALSE(shows("take.kvproject.txt"));
  EXPECT_FALSE(shows("kvproject"));
  g_object_unref(filter);
}

// GTK would open in the working directory: a panel opens in the folder of the latest choice
// while that still is a folder, else at home.
TEST(FileChooserStartFolder, IsTheLatestChoicesFolderWhileItStandsElseHome) {
  using vexa_desktop::file_chooser::start_folder;
  test_support::TempFolder temp{"start-folder"};
  const fs::path home = temp.path / "home", last = temp.path / "last";
  fs::create_directories(home);
  fs::create_directories(last);
  { std::ofstream(temp.path / "a file") << "x"; }
  const char* old_home = std::getenv("HOME");
  // Copied now, because setenv may invalidate the pointer getenv gave. Afterwards old_home only
  // tells whether HOME was set at all.
  const std::string kept = old_home ? old_home : "";
  ::setenv("HOME", home.c_str(), 1);
  struct Case {
    std::optional<fs::path> last;
    fs::path start;
  };
  // "removed" was never created, and "a file" exists but is no folder. Both must fall back to
  // home.
  const std::vector<Case> cases = {
      {std::nullopt, home},
      {last, last},
      {temp.path / "removed", home},
      {temp.path / "a file", home},
  };
  // EXPECT and not ASSERT: a failing row must not leave the test before HOME is put back, or later
  // tests would see the temporary folder.
  for (const Case& c : cases)
    EXPECT_EQ(start_folder(c.last), c.start) << (c.last ? c.last->string() : "(none)");
  if (old_home) {
    ::setenv("HOME", kept.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

TEST(FileDialogReply, ChosenFilesTakeThePlaceOfTheInputsOldValues) {
  test_support::TempFolder temp{"file-dialog"};
  const fs::path a = temp.path / "A.wav", b = temp.path / "B.svg";
  std::ofstream(a) << "1234";
  std::ofstream(b) << "<svg/>";
  // In milliseconds this is 1700000000 * 1000 + 500 = 1700000000500, the last_modified expected
  // below.
  set_mtime(a, 1'700'000'000, 500'000'000);
  // A time before the epoch is reported as 0, not as a negative number.
  set_mtime(b, -20, 0);  // before 1970

  // The input's name "f" occurs twice, with other fields before and between, so the result shows
  // which place the chosen files take.
  FileDialogRequest request{
      .accept = ".wav",
      .multiple = true,
      .event = "change&input",
      .target = 9,
      .bubbles = true,
      .target_name = "f",
      .values = {{"a", "one", std::nullopt},
                 {"f", std::nullopt, FileRecord{"/old.wav", 1, 0, std::nullopt, std::nullopt}},
                 {"b", "two", std::nullopt},
                 {"f", std::nullopt, std::nullopt}}};
  // The keys a, f, b, f become a, f (B.svg), f (A.wav), b: both files go to the place of the first
  // "f", and the second "f" is dropped.
  auto answer = reply(request, {a, b});
  ASSERT_TRUE(answer) << answer.error();
  // Every field comes back, in field order; the chosen files stand where the old one stood,
  // the panel's last first.
  json expected = json::parse(R"({"accept":".wav","multiple":true,"directory":false,"event":"change&input",
      "target":9,"bubbles":true,"target_name":"f","values":[
      {"key":"a","text":"one","file":null},
      {"key":"f","text":null,"file":{"path":")" +
                              b.string() + R"(","size":6,"last_modified":0,
        "content_type":"image/svg+xml; charset=utf-8","contents":null}},
      {"key":"f","text":null,"file":{"path":")" +
                              a.string() + R"(","size":4,"last_modified":1700000000500,
        "content_type":"application/octet-stream","contents":null}},
      {"key":"b","text":"two","file":null}]})");
  // Comparing parsed JSON ignores the order of the keys, so the next check looks at the start of
  // the raw text to pin the field order.
  EXPECT_EQ(json::parse(*answer), expected);
  EXPECT_TRUE(answer->starts_with(R"({"accept":".wav","multiple":true,"directory":false,"event")"))
      << *answer;

  // Cancelled: the input's values go, none come.
  auto cancelled = reply(request, {});
  ASSERT_TRUE(cancelled);
  // Of the four values only "a" and "b" are left.
  EXPECT_EQ(json::parse(*cancelled)["values"].size(), 2u);

  // Without a value of the input, the files go at the end.
  request.target_name = "g";
  // None of the values has the key "g", so there is no old place to fill.
  auto appended = json::parse(*reply(request, {a}));
  EXPECT_EQ(appended["values"].back()["key"], "g");

  // A chosen file that is gone before its metadata is read makes the reply an error and is not
  // silently left out.
  EXPECT_EQ(reply(request, {temp.path / "gone.wav"}).error(), "Failed to get file metadata");
}

}  // namespace
