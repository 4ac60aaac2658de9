// The scheme's file route on real files: only names directly inside the asset folder are
// served, whatever the request does to step out of it, and each file gets the type the page
// needs to use it.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shared-ui/src/app_styles.hpp"
#include "shared-ui/src/icons.hpp"
#include "shell/asset_route.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using vexa_desktop::protocol::FileAnswer;
using vexa_desktop::protocol::serve_asset;

void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class AssetRoute : public ::testing::Test {
 protected:
  test_support::TempFolder temp{"asset-route"};
  fs::path folder = temp.path / "assets";
  void SetUp() override {
    fs::create_directories(folder / "nested");
    write(folder / "main.css", "body { margin: 0; }");
    write(folder / "nested" / "inner.css", "p {}");
    write(temp.path / "secret.txt", "outside");
  }
};

TEST_F(AssetRoute, OnlyNamesDirectlyInsideTheFolderAreServed) {
  fs::create_directory_symlink(temp.path, folder / "up");
  fs::create_symlink(temp.path / "secret.txt", folder / "leak.txt");
  fs::create_symlink(folder / "main.css", folder / "alias.css");
  const std::string home_file = (temp.path / "secret.txt").string();
  struct Case {
    std::string path;
    int status;
  };
  const std::vector<Case> cases = {
      {"/assets/main.css", 200},
      {"/assets/alias.css", 200},   // a link that stays inside
      {"/assets/ma%69n.css", 200},  // decoded once
      {"/assets/../secret.txt", 404},
      {"/assets/%2e%2e/secret.txt", 404},
      {"/assets/%2E%2E%2Fsecret.txt", 404},
      {"/assets/..%5csecret.txt", 404},
      {"/assets/%252e%252e%252fsecret.txt", 404},  // decoded once only: a name with "%2e" in it
      {"/assets/main.css%00.png", 404},
      {"/assets/leak.txt", 404},  // a link out of the folder
      {"/assets/up/secret.txt", 404},
      {"/assets/nested/inner.css", 404},
      {"/assets//main.css", 404},
      {"/assets/nested", 404},  // a folder is not found, not a failure
      {"/assets/", 404},
      {"/assets/.", 404},
      {"/assets/missing.css", 404},
      {"/assets/%zz.css", 404},
      {"/assets/%ff.css", 404},  // not UTF-8
      {"/main.css", 404},
      {home_file, 404},
      {"/assets" + home_file, 404},
      {"/etc/hostname", 404},
  };
  for (const Case& c : cases) {
    FileAnswer answer = serve_asset(folder, c.path);
    EXPECT_EQ(answer.status, c.status) << c.path;
    if (c.status == 404) {
      EXPECT_EQ(answer.body, "Not Found") << c.path;
      EXPECT_EQ(answer.body.find("outside"), std::string::npos) << c.path;
    }
  }
  EXPECT_EQ(serve_asset(folder, "/assets/main.css").body, "body { margin: 0; }");
}

TEST_F(AssetRoute, EachFileGetsTheTypeThePageNeeds) {
  write(folder / "empty.css", "");
  write(folder / "icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  write(folder / "face.woff2", std::string("wOF2") + std::string(60, '\0'));
  write(folder / "logo.bin", "\x89PNG\r\n\x1a\n....");
  write(folder / "page.data", "<html><body>hello</body></html>");
  write(folder / "notes", "plain words");
  struct Case {
    std::string name, type;
  };
  const std::vector<Case> cases = {
      {"main.css", "text/css; charset=utf-8"},
      {"empty.css", "text/css; charset=utf-8"},  // an empty sheet must still apply
      {"icon.svg", "image/svg+xml"},
      {"face.woff2", "font/woff2"},              // by its signature
      {"logo.bin", "application/octet-stream"},  // the table knows "bin"
      {"page.data", "text/html"},                // the signature of a page
      {"notes", "application/octet-stream"},     // nothing known: never a page
  };
  for (const Case& c : cases) {
    FileAnswer answer = serve_asset(folder, "/assets/" + c.name);
    EXPECT_EQ(answer.status, 200) << c.name;
    EXPECT_EQ(answer.content_type, c.type) << c.name;
  }
}

TEST_F(AssetRoute, AFileOverTheCapIsNotServed) {
  fs::path big = folder / "big.css";
  write(big, "");
  fs::resize_file(big, vexa_desktop::protocol::max_asset_bytes + 1);  // sparse: nothing is written
  EXPECT_EQ(serve_asset(folder, "/assets/big.css").status, 500);
}

// The constants name files that the build put into the asset folder beside the program,
// under their hashed names, with the source files' contents.
TEST(AssetConstants, NameTheHashedCopiesInTheBuildsAssetFolder) {
  namespace styles = shared_ui::app_styles;
  namespace icons = shared_ui::icons;
  ASSERT_EQ(styles::ALL_CSS.size(), 22u);
  EXPECT_TRUE(styles::ALL_CSS.front().file_name.starts_with("main-vxh"));
  EXPECT_TRUE(styles::ALL_CSS.back().file_name.starts_with("window_overlay-vxh"));
  std::string sun = icons::LIGHT_MODE.url();
  EXPECT_TRUE(sun.starts_with("/assets/sun-vxh") && sun.ends_with(".svg")) << sun;
  std::string hash = sun.substr(15, sun.size() - 15 - 4);
  EXPECT_TRUE(!hash.empty() && hash.size() <= 16 && hash.front() != '0' &&
              hash.find_first_not_of("0123456789abcdef") == std::string::npos)
      << hash;
  EXPECT_EQ(fmt::format("{}", icons::LIGHT_MODE), sun);
  EXPECT_EQ(icons::DOWN.file_name, icons::CHEVRON_DOWN.file_name);
  EXPECT_EQ(icons::PLUS.file_name, icons::ADD.file_name);

  const fs::path source = fs::path(KV_SOURCE_DIR) / "shared-ui" / "assets";
  const fs::path built = KV_ASSET_DIR;
  EXPECT_EQ(read(built / icons::LIGHT_MODE.file_name), read(source / "icons" / "sun.svg"));
  EXPECT_EQ(read(built / styles::INTER_FONT.file_name), read(source / "fonts" / "InterVariable.woff2"));
  EXPECT_EQ(read(built / styles::ALL_CSS[3].file_name), read(source / "button.css"));
  for (const auto& sheet : styles::ALL_CSS) {
    FileAnswer answer = serve_asset(built, sheet.url());
    EXPECT_EQ(answer.status, 200) << sheet.url();
    EXPECT_EQ(answer.content_type, "text/css; charset=utf-8") << sheet.url();
  }
  EXPECT_EQ(serve_asset(built, styles::INTER_FONT.url()).content_type, "font/woff2");
}

}  // namespace
