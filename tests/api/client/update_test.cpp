// The update answer's reader, the check and the download against an update service of the
// test on 127.0.0.1, with releases signed by a key made for the test.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "api/client/product.hpp"
#include "api/client/update/check.hpp"
#include "api/client/update/download.hpp"
#include "api/client/update/info.hpp"
#include "api/client/update/verify.hpp"
#include "tests/support/allocations.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/update_service.hpp"

namespace {

namespace fs = std::filesystem;
using api::client::product;
using api::client::update::read_info;

// Sixty-four hex digits, the length of a SHA-256 digest in text. The reader's rows hash nothing,
// so this value only has to come back unchanged.
const std::string sha = std::string(64, 'a');

// Each row pairs a JSON text with the record it must become or with the start of its error. The
// object form goes by field name, so order is free and unknown fields are skipped. The array form
// goes by position and takes exactly nine elements: eight and ten are both refused by their count.
TEST(UpdateInfoReader, ReadsEitherFormAndRefusesBadRecords) {
  // The initialisers stand in the order of the array form, so this line can be read side by side
  // with the array rows.
  api::UpdateInfo full{7, "2026.12.01-0900", "k.tar.gz", 12, sha, "c2ln", "Fixes", api::Platform::korvane_linux, "bWFu"};
  // What the reader fills in when the last three fields are left out: empty notes and two empty
  // optionals. An explicit null means the same for the platform and the manifest signature, but is
  // a type error for the notes.
  api::UpdateInfo bare{7, "v", "f", 12, sha, "c2ln", "", std::nullopt, std::nullopt};
  struct Case {
    std::string json;
    std::variant<api::UpdateInfo, std::string> expected;  // the record, or the start of the error
  };
  // Some rows turn on one detail. The "size" inside the unknown "channel" object must not be taken
  // for the record's own size. 18446744073709551616 is 2^64, one more than an unsigned 64-bit
  // integer holds. In the depth rows the record's brace counts as level one, so 63 brackets inside
  // it reach 64 and pass, while 64 brackets reach 65 and fail.
  const Case cases[] = {
      {R"({"version_epoch":7,"version_display":"2026.12.01-0900","filename":"k.tar.gz","size":12,"sha256":")" + sha +
           R"(","signature":"c2ln","notes":"Fixes","platform":"korvane-linux","manifest_signature":"bWFu"})",
       full},
      {R"({"manifest_signature":"bWFu","platform":"korvane-linux","notes":"Fixes","signature":"c2ln","sha256":")" + sha +
           R"(","channel":{"name":"beta","size":"x"},"size":12,"filename":"k.tar.gz","version_display":"2026.12.01-0900","version_epoch":7,"extra":[1,2]})",
       full},
      {R"([7,"2026.12.01-0900","k.tar.gz",12,")" + sha + R"(","c2ln","Fixes","korvane-linux","bWFu"])", full},
      {R"({"version_epoch":7,"version_display":"v","filename":"f","size":12,"sha256":")" + sha + R"(","signature":"c2ln"})",
       bare},
      {R"({"version_epoch":7,"version_display":"v","filename":"f","size":12,"sha256":")" + sha +
           R"(","signature":"c2ln","platform":null,"manifest_signature":null})",
       bare},
      {R"([7,"v","f",12,")" + sha + R"(","c2ln","",null,null])", bare},
      // Errors.
      {R"({"version_epoch":7,"version_display":"v","filename":"f","sha256":")" + sha + R"(","signature":"c2ln"})",
       "missing field `size`"},
      {R"({"version_display":"v","filename":"f","size":12,"sha256":")" + sha + R"(","signature":"c2ln"})",
       "missing field `version_epoch`"},
      {R"({"version_epoch":7,"version_display":"v","filename":"f","size":12,"size":12,"sha256":")" + sha +
           R"(","signature":"c2ln"})",
       "duplicate field `size`"},
      {R"({"notes":"a","version_epoch":7,"version_display":"v","filename":"f","size":12,"sha256":")" + sha +
           R"(","signature":"c2ln","notes":"b"})",
       "duplicate field `notes`"},
      {R"({"version_epoch":"7","version_display":"v","filename":"f","size":12,"sha256":")" + sha +
           R"(","signature":"c2ln"})",
       "invalid type for `version_epoch`"},
      {R"({"version_epoch":7,"version_display":"v","filename":"f","size":-12,"sha256":")" + sha +
           R"(","signature":"c2ln"})",
       "invalid type for `size`"},
      {R"({"version_epoch":7,"version_display":"v","filename":"f","size":12.5,"sha256":")" + sha +
           R"(","signature":"c2ln"})",
       "invalid type for `size`"},
      {R"({"version_epoch":18446744073709551616,"version_display":"v","filename":"f","size":12,"sha256":")" + sha +
           R"(","signature":"c2ln"})",
       "invalid type for `version_epoch`"},
      {R"({"version_epoch":7,"version_display":"v","filename":["f"],"size":12,"sha256":")" + sha +
           R"(","signature":"c2ln"})",
       "invalid type for `filename`"},
      {R"({"version_epoch":7,"version_display":"v","filename":"f","size":12,"sha256":")" + sha +
           R"(","signature":"c2ln","notes":null})",
       "invalid type for `notes`"},
      {R"({"version_epoch":7,"version_display":"v","filename":"f","size":12,"sha256":")" + sha +
           R"(","signature":"c2ln","platform":5})",
       "invalid type for `platform`"},
      {R"({"version_epoch":7,"version_display":"v","filename":"f","size":12,"sha256":")" + sha +
           R"(","signature":"c2ln","platform":"korvane-freebsd"})",
       "unknown platform `korvane-freebsd`"},
      {R"([7,"v","f",12,")" + sha + R"(","c2ln","",null])", "invalid length 8"},
      {R"([7,"v","f",12,")" + sha + R"(","c2ln","",null,null,1])", "invalid length 10"},
      {R"(["7","v","f",12,")" + sha + R"(","c2ln","",null,null])", "invalid type for `version_epoch`"},
      {R"("korvane")", "invalid type: expected an update record"},
      // Unknown fields may nest, up to the depth limit counted from the record itself.
      {R"({"version_epoch":7,"version_display":"v","filename":"f","size":12,"sha256":")" + sha +
           R"(","signature":"c2ln","extra":)" + std::string(63, '[') + std::string(63, ']') + "}",
       bare},
      {R"({"version_epoch":7,"version_display":"v","filename":"f","size":12,"sha256":")" + sha +
           R"(","signature":"c2ln","extra":)" + std::string(64, '[') + std::string(64, ']') + "}",
       "nested deeper than 64 levels"},
      {std::string(65, '[') + std::string(65, ']'), "nested deeper than 64 levels"},
      {R"({"version_epoch":7,)", "[json.exception.parse_error"},
      {"", "[json.exception.parse_error"},
  };
  for (const Case& c : cases) {
    const auto read = read_info(c.json);
    // The alternative held in the variant decides whether the row expects success or failure.
    if (const auto* info = std::get_if<api::UpdateInfo>(&c.expected)) {
      // An assertion rather than an expectation, because the next line dereferences the result. A
      // failure here therefore ends the whole table, not just this row.
      ASSERT_TRUE(read) << c.json << "\n" << read.error();
      EXPECT_EQ(*read, *info) << c.json;
    } else {
      ASSERT_FALSE(read) << c.json;
      // Only the start is compared, since the JSON library's parse errors go on with details of
      // its own after the exception's name.
      EXPECT_TRUE(read.error().starts_with(std::get<std::string>(c.expected))) << c.json << "\n" << read.error();
    }
  }
}

// The service's address in the environment for the test's length.
class UpdateServiceTest : public testing::Test {
 protected:
  // The service member is built before SetUp runs, so its address is already known here. The
  // environment belongs to the whole process, which is why TearDown removes the variable: a later
  // test would otherwise be pointed at a service that no longer exists.
  void SetUp() override { ::setenv("KORVANE_SERVER_URL", service.url().c_str(), 1); }
  void TearDown() override { ::unsetenv("KORVANE_SERVER_URL"); }

  // GoogleTest makes a new fixture object for each test, so answers, request log and key are not
  // carried over from one test to the next.
  test_support::UpdateService service;
  test_support::ReleaseKey key;
};

// The check has three outcomes, and the test goes through them in turn: a record when the build is
// newer, success holding nothing when it is not, and an error text when the answer can't be used.
TEST_F(UpdateServiceTest, CheckOffersOnlyAStrictlyNewerBuild) {
  const auto release = [&](std::uint64_t epoch) {
    return test_support::signed_release(key, epoch, "2030.01.01-0000", "korvane.tar.gz", "image");
  };
  service.answer(test_support::answer_json(release(product.version_epoch + 1)));
  // The result is an optional inside an expected, hence two assertions: the first rules out an
  // error, the second an empty offer. Only then may the record be reached with two dereferences.
  auto newer = api::client::update::check(product);
  ASSERT_TRUE(newer) << newer.error();
  ASSERT_TRUE(*newer);
  EXPECT_EQ(**newer, release(product.version_epoch + 1));
  EXPECT_EQ((*newer)->filename, "korvane.tar.gz");
  EXPECT_EQ(service.requests().back(), "GET /api/update/latest?platform=korvane-linux HTTP/1.1");

  // The equal epoch is the boundary: with a running build of 100, 101 is offered, while 100 and 99
  // both give an empty optional and no error.
  for (const std::uint64_t epoch : {product.version_epoch, product.version_epoch - 1}) {
    service.answer(test_support::answer_json(release(epoch)));
    auto same = api::client::update::check(product);
    ASSERT_TRUE(same) << same.error();
    EXPECT_EQ(*same, std::nullopt) << epoch;
  }

  // The body "{}" would itself fail for a missing field, so getting the status text shows that the
  // status is judged before the body is read as a record.
  service.answer("{}", 503);
  EXPECT_EQ(api::client::update::check(product), std::unexpected("the update service answered with status 503"));
  // Several required fields are absent here, and the one reported is the first of them in the
  // record's order.
  service.answer(R"({"version_epoch":1})");
  EXPECT_EQ(api::client::update::check(product), std::unexpected("missing field `version_display`"));
}

// Whatever the service sends, the check keeps at most its answer limit of it and parses that to
// a bounded depth: an endless body or megabytes of "[" end as an error, at a small cost.
TEST_F(UpdateServiceTest, AnOversizedOrDeeplyNestedAnswerEndsWithinBoundedMemory) {
  // The limit is kept in bytes, and shifting by ten turns it into KiB. Built from the constant,
  // the expected text follows when the limit is changed.
  const std::string too_long =
      fmt::format("the update service's answer is longer than {} KiB", api::client::update::max_answer >> 10);
  // Spaces are legal before a JSON value, so this body holds no syntax error that could end the
  // reading early. Only the size limit can stop it.
  const std::string endless(64u << 20, ' ');  // far more than the socket buffers hold
  const std::string brackets(20u << 20, '[');
  // 30000 opening and 30000 closing brackets make 60000 bytes of well-formed JSON, so the refusal
  // has to come from the depth limit and not from the length or the syntax.
  const std::string nested = std::string(30000, '[') + std::string(30000, ']');  // within the size limit
  struct Case {
    std::string what;
    test_support::ServedFile served;
    std::string error;
  };
  // An empty second member means that no length is declared. The bracket body is sent both ways
  // because the limit must hold whether the client is told the size in advance or has to count
  // what arrives.
  const Case cases[] = {
      {"endless body", {endless, std::nullopt}, too_long},
      {"megabytes of [ with their length", {brackets, brackets.size()}, too_long},
      {"megabytes of [ without a length", {brackets, std::nullopt}, too_long},
      {"deep nesting within the size", {nested, nested.size()}, "nested deeper than 64 levels"},
  };
  for (const Case& c : cases) {
    service.answer(c.served);
    // Declared outside the counting block so that the result outlives the counter and can be
    // examined after counting has ended.
    std::expected<std::optional<api::UpdateInfo>, std::string> result;
    std::size_t peak = 0;
    {
      test_support::Allocations counting;
      result = api::client::update::check(product);
      // The peak is taken while the counter still exists, and before the assertions below build
      // message texts of their own.
      peak = counting.peak();
    }
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what;
    // One MiB is far below the 20 and 64 MiB bodies, so a client that gathered the whole answer
    // before measuring it would fail here.
    EXPECT_LT(peak, std::size_t{1} << 20) << c.what;
  }
}

// Starting a service and destroying it yields a well-formed address where nothing listens any
// more. The wording of the error depends on the system, so it is only required not to be empty.
TEST(UpdateCheck, AnUnreachableServiceIsAnErrorText) {
  std::string url;
  {
    test_support::UpdateService gone;
    url = gone.url();
  }
  ::setenv("KORVANE_SERVER_URL", url.c_str(), 1);
  const auto result = api::client::update::check(product);
  ::unsetenv("KORVANE_SERVER_URL");
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
}

// A release of `file` served at its download path, and a Downloads folder to keep it in.
class Download : public UpdateServiceTest {
 protected:
  // Served and signed as the release's contents, so size, digest and signature in the record all
  // refer to these bytes. Tests that tamper change a copy.
  static constexpr std::string_view file = "the image bytes of a newer Korvane";

  // Sixty above the running build's epoch, so an untouched release passes the age check and the
  // tests reach the steps behind it.
  api::UpdateInfo release(std::string filename = "korvane-2030.tar.gz") {
    return test_support::signed_release(key, product.version_epoch + 60, "2030.01.01-0000", std::move(filename), file);
  }
  // The path is put together from the record just as the client asks for it, for example
  // /api/download/korvane-linux/2030.01.01-0000/korvane-2030.tar.gz. A record whose version text
  // or file name is changed must be served again.
  void serve(const api::UpdateInfo& info, test_support::ServedFile served) {
    service.file("/api/download/korvane-linux/" + info.version_display + "/" + info.filename, std::move(served));
  }
  // Hands over the test key's public half in place of the built-in key, without which no release
  // signed here would pass.
  auto download(const api::UpdateInfo& info) {
    return api::client::update::download(product, info, downloads.path, key.public_b64());
  }
  // Folders are listed as well as files, so a private working folder left behind shows up as an
  // extra name.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(downloads.path)) names.push_back(entry.path().filename());
    return names;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  test_support::TempFolder downloads{"korvane-downloads"};
};

// The second name tries to climb out of the download folder. It must be stored under its last
// component, in the same place as the plain name.
TEST_F(Download, StoresTheCheckedFileWholeUnderItsLastName) {
  for (const std::string name : {"korvane-2030.tar.gz", "../korvane-2030.tar.gz"}) {
    // Takes away what the previous round stored, so that the checks below see this round's file
    // and exactly one name in the folder.
    fs::remove_all(downloads.path / "korvane-2030.tar.gz");
    const auto info = release(name);
    serve(info, {std::string(file), file.size()});
    // The client takes the parent step out of the address.
    service.file("/api/download/korvane-linux/korvane-2030.tar.gz", {std::string(file), file.size()});
    const auto stored = download(info);
    ASSERT_TRUE(stored) << name << ": " << stored.error();
    EXPECT_EQ(*stored, downloads.path / "korvane-2030.tar.gz");
    EXPECT_EQ(read(*stored), file);
    EXPECT_EQ(listing(), std::vector<std::string>{"korvane-2030.tar.gz"}) << "the private folder is gone";
  }
  // Without a declared length the connection's end ends the body.
  const auto info = release();
  serve(info, {std::string(file), std::nullopt});
  // The file from the loop's last round is still in the folder, so this download also has to
  // succeed when its name is already taken.
  EXPECT_TRUE(download(info));
}

// The rows follow the order of the checks: age, platform, manifest signature, then after the fetch
// size, checksum and the file's signature. A row that breaks two rules, such as the older build
// for another platform, must give the earlier error.
TEST_F(Download, RefusesTamperedAnswersInOrderAndWritesNothing) {
  using Tamper = std::function<void(api::UpdateInfo&, test_support::ServedFile&)>;
  // Signs the altered record again so that it gets past the manifest check and is refused for the
  // altered value itself. The platform must be set, because it is dereferenced here.
  const auto resign = [&](api::UpdateInfo& info) {
    info.manifest_signature = key.sign(api::client::update::release_manifest(info, *info.platform));
  };
  struct Case {
    std::string what;
    Tamper tamper;
    std::string error;
    bool fetched;  // whether the file is asked for before the refusal
  };
  // Size rows come with and without a declared length, since a false length can be told from the
  // header but an undeclared one only by counting. The changed byte leaves the length as it was,
  // so only the checksum can notice it.
  const Case cases[] = {
      {"same build time", [&](auto& i, auto&) { i.version_epoch = product.version_epoch, resign(i); },
       "update is not newer than this version", false},
      {"older, for another platform too",
       [&](auto& i, auto&) { i.version_epoch = product.version_epoch - 1, i.platform = api::Platform::korvane_macos; },
       "update is not newer than this version", false},
      {"another platform, signed", [&](auto& i, auto&) { i.platform = api::Platform::korvane_macos, resign(i); },
       "update is for a different product or platform", false},
      {"no manifest signature", [](auto& i, auto&) { i.manifest_signature.reset(); },
       "update manifest signature verification failed", false},
      {"no platform", [](auto& i, auto&) { i.platform.reset(); }, "update manifest signature verification failed",
       false},
      {"another version under the signature", [](auto& i, auto&) { i.version_epoch += 1; },
       "update manifest signature verification failed", false},
      {"manifest signature not Base64", [](auto& i, auto&) { i.manifest_signature = "not base64"; },
       "update manifest signature verification failed", false},
      {"manifest signature short", [](auto& i, auto&) { i.manifest_signature = "AAAA"; },
       "update manifest signature verification failed", false},
      {"declared length longer", [](auto& i, auto& f) { f.declared_length = i.size + 100; }, "update size mismatch",
       true},
      {"declared length shorter", [](auto& i, auto& f) { f.declared_length = i.size - 1; }, "update size mismatch",
       true},
      {"body longer", [](auto&, auto& f) { f.body += "!", f.declared_length.reset(); }, "update size mismatch", true},
      {"body shorter", [](auto&, auto& f) { f.body.pop_back(), f.declared_length.reset(); }, "update size mismatch",
       true},
      {"one byte changed", [](auto&, auto& f) { f.body[3] ^= 1; }, "update checksum mismatch", true},
      {"upper-case digest",
       [&](auto& i, auto&) {
         // The cast to unsigned char is needed because toupper is undefined for negative values,
         // which a plain char may hold.
         for (char& c : i.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         resign(i);
       },
       "update checksum mismatch", true},
      {"digest signed by another key",
       [&](auto& i, auto&) { i.signature = test_support::signed_release(test_support::ReleaseKey(), 1, "", "", file).signature; },
       "update signature verification failed", true},
  };
  for (const Case& c : cases) {
    // Record and served file are made anew for every row, so one row's tampering can't reach the
    // next.
    api::UpdateInfo info = release();
    test_support::ServedFile served{std::string(file), file.size()};
    c.tamper(info, served);
    serve(info, served);
    // The request log grows over the whole table, so each row counts only what was added during
    // its own download.
    const std::size_t before = service.requests().size();
    EXPECT_EQ(download(info), std::unexpected(c.error)) << c.what;
    EXPECT_EQ(service.requests().size() - before, c.fetched ? 1u : 0u) << c.what;
    EXPECT_TRUE(listing().empty()) << c.what;
  }
}

// No length is declared and the body begins with the genuine bytes, so the client can only find
// the excess by counting as it reads.
TEST_F(Download, AnEndlessBodyIsCutJustPastItsSize) {
  const auto info = release();
  // Far more than the socket buffers hold: the sender sees the client stop reading.
  const std::string flood = std::string(file) + std::string(64u << 20, 'x');
  serve(info, {flood, std::nullopt});
  EXPECT_EQ(download(info), std::unexpected(std::string("update size mismatch")));
  // Half the flood is about 32 MiB. The margin allows for bytes that were already in the socket
  // buffers when the client stopped reading.
  EXPECT_LT(service.last_body_sent(), flood.size() / 2);
  EXPECT_TRUE(listing().empty());
}

// The same release meets two other keys. Left out, the argument falls back to the built-in key,
// which reads well but doesn't match; "no key" can't be used as a key at all and has its own
// error.
TEST_F(Download, TheKeyDecidesWhoseReleasesPass) {
  const auto info = release();
  serve(info, {std::string(file), file.size()});
  EXPECT_EQ(api::client::update::download(product, info, downloads.path),
            std::unexpected("update manifest signature verification failed"))
      << "the built-in key refuses the test's releases";
  EXPECT_EQ(api::client::update::download(product, info, downloads.path, "no key"),
            std::unexpected("no release public key baked into this build"));
  EXPECT_TRUE(listing().empty());
}

// The target folder is not created on the way, so the error is the system's text for a path that
// does not exist.
TEST_F(Download, AFolderThatCannotBeWrittenIsTheSystemsText) {
  const auto info = release();
  serve(info, {std::string(file), file.size()});
  const auto stored = api::client::update::download(product, info, downloads.path / "missing", key.public_b64());
  EXPECT_EQ(stored, std::unexpected(std::string("No such file or directory")));
}

TEST(DownloadsFolder, IsTheXdgDownloadFolderWhenItExistsElseHome) {
  test_support::TempFolder home("korvane-home");
  const fs::path config = home.path / "config";
  fs::create_directories(config);
  // The values are copied into strings because setenv may invalidate what getenv returned.
  // Afterwards the old pointers only tell whether the variable was set.
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home ? old_home : "";
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const std::string saved_xdg = old_xdg ? old_xdg : "";
  ::setenv("HOME", home.path.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // Opening the stream empties the file, and the temporary stream is closed at the end of the
  // statement, so the next lookup reads exactly the new text.
  const auto user_dirs = [&](std::string_view text) { std::ofstream(config / "user-dirs.dirs") << text; };

  EXPECT_EQ(api::client::update::downloads_folder(), home.path) << "no user-dirs.dirs";
  user_dirs("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  EXPECT_EQ(api::client::update::downloads_folder(), home.path) << "the folder does not exist";
  fs::create_directories(home.path / "Fetched");
  EXPECT_EQ(api::client::update::downloads_folder(), home.path / "Fetched");
  // An absolute path without $HOME, the other form the entry may take.
  user_dirs("XDG_DOWNLOAD_DIR=\"" + (home.path / "abs").string() + "\"\n");
  fs::create_directories(home.path / "abs");
  EXPECT_EQ(api::client::update::downloads_folder(), home.path / "abs");

  // A variable that was unset is removed again rather than set to an empty text, which other code
  // could tell apart. The checks above are expectations, so a failed one still reaches this
  // restore.
  if (old_home) ::setenv("HOME", saved_home.c_str(), 1); else ::unsetenv("HOME");
  if (old_xdg) ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
