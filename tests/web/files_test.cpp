// Page files from a real folder: paths, fallbacks, types and cache rules.
#include "src/web/files.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

class PageFiles : public testing::Test {
 protected:
  void SetUp() override {
    write("index.html", "<page>");
    write("a/b.js", "script");
    write("assets/main-vxh1a2b3c.js", "hashed");
    write("main-vxh1a2b3c.js", "not an asset");
    write("Index.HTML", "odd case");
    write(".hidden/x.css", "hidden");
    fs::create_directories(dir.path / "folder.d");
  }
  void write(const std::string& name, const std::string& text) {
    fs::create_directories((dir.path / name).parent_path());
    std::ofstream(dir.path / name) << text;
  }
  web::Reply get(std::string_view target) { return web::file_reply(dir.path, target); }

  test_support::TempFolder dir{"korvane-web-page"};
};

struct FileCase {
  std::string_view target;
  unsigned status;
  std::string_view type;
  std::string_view cache;
  std::string_view body;
};

TEST_F(PageFiles, PathsTypesAndCaching) {
  const std::string_view immutable = "public, max-age=31536000, immutable";
  const FileCase cases[] = {
      {"/", 200, "text/html; charset=utf-8", "no-cache", "<page>"},
      {"///?k=1", 200, "text/html; charset=utf-8", "no-cache", "<page>"},
      {"/assets/main-vxh1a2b3c.js", 200, "application/javascript", immutable, "hashed"},
      {"/main-vxh1a2b3c.js", 200, "application/javascript", "no-cache", "not an asset"},
      {"/a/./b.js", 200, "application/javascript", "no-cache", "script"},
      {"/a//b.js?x=../", 200, "application/javascript", "no-cache", "script"},
      {"/Index.HTML", 200, "application/octet-stream", "no-cache", "odd case"},
      {"/.hidden/x.css", 200, "text/css", "no-cache", "hidden"},
      {"/settings", 200, "text/html; charset=utf-8", "no-cache", "<page>"},  // the page's own path
      {"/folder.d", 404, "", "", ""},                                        // a folder with a dot
      {"/missing.css", 404, "", "", ""},
      {"/a/../index.html", 404, "", "", ""},
      {"/a/../b", 404, "", "", ""},
      {"/./index.html", 404, "", "", ""},
      {"/..", 404, "", "", ""},
  };
  for (const auto& c : cases) {
    const auto reply = get(c.target);
    EXPECT_EQ(reply.status, c.status) << c.target;
    EXPECT_EQ(reply.content_type, c.type) << c.target;
    EXPECT_EQ(reply.cache_control.value_or(""), c.cache) << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
  }
}

TEST_F(PageFiles, NoPageFolderOrNoIndex) {
  const auto none = web::file_reply(std::nullopt, "/index.html");
  EXPECT_EQ(none.status, 404u);
  EXPECT_EQ(none.body, "This build has no web remote");

  fs::remove(dir.path / "index.html");
  EXPECT_EQ(get("/settings").body, "This build has no web remote");
  EXPECT_EQ(get("/settings").status, 404u);
  EXPECT_EQ(get("/a/b.js").status, 200u);
}

}  // namespace
