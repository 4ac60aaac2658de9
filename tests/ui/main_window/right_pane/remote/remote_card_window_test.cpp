// The Config tab in a real shell under Xvfb. The Engine and Remote cards: the real web remote
// (`korvane --web`) serving in this executable's own network namespace, with page addresses
// added to and taken from its loopback interface; the QR code read back from a screenshot of
// the window by zbarimg; the look tests write screenshots of both cards. And the cards while
// the engine is not connected, changed with real clicks and keys.
#include <gtk/gtk.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "api/client/product.hpp"
#include "src/engine/client/endpoint.hpp"
#include "src/engine/settings/preference_file.hpp"
#include "src/engine/settings/settings.hpp"
#include "src/proto/version.hpp"
#include "src/ui/link/spawn_engine.hpp"
#include "src/engine/supervisor/child.hpp"
#include "src/ui/main_window/window/main_window.hpp"
#include "src/ui/main_window/right_pane/remote/remote_watch.hpp"
#include "src/ui/main_window/startup/shell_config.hpp"
#include "src/web/fetch.hpp"
#include "src/web/ports.hpp"
#include "src/web/token.hpp"
#include "tests/support/fake_engine.hpp"
#include "tests/support/window_driver.hpp"
#include "tests/ui/main_window/support/window_page.hpp"
#include "vdom/html.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
namespace fs = std::filesystem;

bool ip(const std::string& args) { return std::system(("ip " + args + " >/dev/null 2>&1").c_str()) == 0; }

// What zbarimg reads from the picture: the one code's text, or what went wrong.
std::string decoded(const fs::path& png) {
  std::string out;
  if (FILE* p = ::popen(("zbarimg --raw -q '" + png.string() + "' 2>/dev/null").c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    ::pclose(p);
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The body of GET `path` at `address` on the web remote's port.
std::optional<std::string> get(const char* address, const char* path) {
  sockaddr_storage storage{};
  auto* in = reinterpret_cast<sockaddr_in*>(&storage);
  in->sin_family = AF_INET;
  in->sin_port = htons(web::PAGE_PORT);
  ::inet_pton(AF_INET, address, &in->sin_addr);
  return web::fetch(storage, path);
}

class RemoteCardWindow : public WindowPage {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowPage::SetUp());
    ASSERT_TRUE(ip("link set lo up")) << "needs the network namespace of its own";
  }
  void TearDown() override {
    WindowPage::TearDown();
    stop(web);
    stop(other);
  }

  void open(bool dark, std::string greeting = test_support::greeting(), float pane_width = 0,
            engine::settings::UiSize size = engine::settings::UiSize::Normal) {
    engine::settings::Settings prefs;
    prefs.dark_mode = dark;
    prefs.ui_size = size;
    prefs.left_width = prefs.right_width = pane_width;
    prefs.save();
    engine.emplace(std::move(greeting), engine::client::PORT);
    shell = open_shell(ui::main_window::shell_config(), vdom::component(ui::main_window::main_window));
    ASSERT_TRUE(shell);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window())); }, 30s)) << "never revealed";
    ASSERT_TRUE(shows("String(!!card('Engine'))", "true"));
  }
  void start_web() {
    auto child = engine::supervisor::spawn(KORVANE, {"--web"}, engine::supervisor::Stdio::output_piped);
    ASSERT_TRUE(child) << child.error();
    child->close_pipe();
    web.emplace(std::move(*child));
    ASSERT_TRUE(run_until([] { return get("127.0.0.1", "/version").has_value(); }, 20s)) << "the remote never served";
  }
  static void stop(std::optional<engine::supervisor::Child>& child) {
    if (!child) return;
    child->kill();
    (void)child->wait();
    child->reap();
    child.reset();
  }

  std::string text(const std::string& script) override {
    // `plain`: a text without the invisible marks that only steer where its lines end.
    static const std::string CARD =
        "const card = (name) => Array.from(document.querySelectorAll('.kv-card')).find(c => "
        "c.querySelector('.name') && c.querySelector('.name').innerText === name); "
        "const plain = (s) => s.replace(/[\\u200B\\u2060]/g, ''); ";
    return page_text(view(), "(() => { " + CARD + "return " + script + "; })()").value_or("<no answer>");
  }
  // The Address row as the card shows it: the plain text, or the drop-down's label.
  std::string address() { return text("card('Remote') ? card('Remote').querySelector('.row').innerText.split('\\n').slice(1).join(' ').trim() : '<none>'"); }
  // Where the text of the element `element` breaks onto a new line, as drawn: the last visible
  // character before each break and the first after it, "x|y" joined by spaces; then a tab and
  // the whole visible text (without the invisible marks that only steer where lines end).
  std::string breaks(const std::string& element) {
    return text("(() => { const e = " + element + "; const walk = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);"
                " let all = '', last = null, top = null, out = [];"
                " for (let n = walk.nextNode(); n; n = walk.nextNode()) for (let i = 0; i < n.data.length; ++i) {"
                "   if ('\\u200B\\u2060'.includes(n.data[i])) continue;"
                "   const r = document.createRange(); r.setStart(n, i); r.setEnd(n, i + 1);"
                // A character that opens a line after a zero-width space also counts the empty
                // place at the end of the line before: its own box is the last.
                "   const boxes = r.getClientRects(); const t = boxes[boxes.length - 1].top;"
                "   if (top !== null && t > top + 2) out.push(last + '|' + n.data[i]);"
                "   top = t; last = n.data[i]; all += n.data[i]; }"
                " return out.join(' ') + '\\t' + all; })()");
  }
  // The open address list's entry for `address`.
  static std::string entry(const std::string& address) {
    return "Array.from(document.querySelectorAll('.dropdown-link')).find(l => plain(l.textContent.trim()) === '" +
           address + "')";
  }
  // The text a copy of the whole element `element` takes.
  std::string copied(const std::string& element) {
    return text("(() => { const r = document.createRange(); r.selectNodeContents(" + element +
                "); return r.toString(); })()");
  }
  // Whether the element `element` stands inside the Remote card and shows its whole text.
  std::string whole(const std::string& element) {
    return text("(() => { const e = " + element + "; const c = card('Remote').getBoundingClientRect();"
                " const r = e.getBoundingClientRect();"
                " return String(r.left >= c.left && r.right <= c.right && e.scrollWidth <= e.clientWidth &&"
                " e.scrollHeight <= e.clientHeight); })()");
  }
  // The window as it looks with the QR code in view.
  fs::path snapshot(const std::string& name) {
    const std::string qr = "card('Remote').querySelector('.qr')";
    text(qr + ".scrollIntoView({block: 'center'})");
    EXPECT_TRUE(stands_still(qr)) << name;
    fs::create_directories(SCREENSHOT_DIR);
    const fs::path png = fs::path(SCREENSHOT_DIR) / (name + ".png");
    shell_test::snapshot(view(), png);
    return png;
  }
  std::string page(const char* at) { return std::string("http://") + at + ":27431/#k=" + *token(); }
  static std::optional<std::string> token() {
    auto t = web::pairing_token();
    if (!t) return std::nullopt;
    return *t;
  }

  void cards_look(bool dark);

  std::optional<test_support::FakeEngine> engine;
  std::optional<engine::supervisor::Child> web, other;
};

// The card follows the remote at the window's next probe; on a busy machine one probe can find
// the remote too slow to answer and show no card until the probe after it.
constexpr std::chrono::seconds FOLLOWS = 2 * ui::main_window::REMOTE_PROBE_EVERY + 3s;

TEST_F(RemoteCardWindow, TheCardFollowsTheWebRemoteAndItsAddresses) {
  ASSERT_TRUE(ip("addr add 10.1.2.3/8 dev lo"));
  open(false);
  pause(6s);  // past a probe: nothing may show
  EXPECT_EQ(text("String(!!card('Remote'))"), "false") << "no web remote, no card";

  start_web();
  ASSERT_TRUE(token());
  const std::string first = page("10.1.2.3"), second = page("10.1.2.4");
  ASSERT_TRUE(shows("String(!!card('Remote'))", "true", 6s)) << "within 5 s of serving";
  EXPECT_EQ(address(), first);
  EXPECT_EQ(text("card('Remote').querySelectorAll('button').length"), "0") << "one address is plain text";
  EXPECT_EQ(text("card('Remote').querySelector('.warn').innerText"), "Anyone on this network can control Korvane");
  EXPECT_EQ(text("card('Remote').querySelector('.qr').getBoundingClientRect().width >= 160"), "true");
  EXPECT_EQ(decoded(snapshot("remote_one_address")), first);
  EXPECT_TRUE(get("10.1.2.3", "/")) << "the page answers at the address shown";

  ASSERT_TRUE(ip("addr add 10.1.2.4/8 dev lo"));
  ASSERT_TRUE(shows("card('Remote').querySelectorAll('button').length", "1", FOLLOWS)) << "a drop-down";
  click("card('Remote').querySelector('button')");
  ASSERT_TRUE(shows("Array.from(document.querySelectorAll('.dropdown-link'), l => plain(l.textContent.trim())).join(' ')",
                    first + " " + second))
      << "in ascending order";
  click(entry(second));
  // The choice as a screen reader names it, but for the marks of its line ends, which are not read.
  ASSERT_TRUE(shows("plain(card('Remote').querySelector('button').getAttribute('aria-label'))", "Address: " + second));
  EXPECT_EQ(decoded(snapshot("remote_second_address")), second);

  ASSERT_TRUE(ip("addr del 10.1.2.4/8 dev lo"));
  ASSERT_TRUE(shows("card('Remote').querySelectorAll('button').length", "0", FOLLOWS));
  EXPECT_EQ(address(), first) << "back to the first";
  ASSERT_TRUE(ip("addr add 10.1.2.4/8 dev lo"));
  ASSERT_TRUE(shows("card('Remote').querySelectorAll('button').length", "1", FOLLOWS));
  EXPECT_EQ(text("plain(card('Remote').querySelector('button').getAttribute('aria-label'))"), "Address: " + second)
      << "the choice comes back";

  // Another protocol's remote: a plain file server whose "/version" says 8.
  stop(web);
  const fs::path served = fs::path(std::getenv("XDG_CONFIG_HOME")) / "other-remote";
  fs::create_directories(served);
  std::ofstream(served / "version") << "8\n";
  auto child = engine::supervisor::spawn(
      "/usr/bin/python3", {"-m", "http.server", "27431", "--bind", "127.0.0.1", "--directory", served.string()},
      engine::supervisor::Stdio::output_piped);
  ASSERT_TRUE(child) << child.error();
  other.emplace(std::move(*child));
  ASSERT_TRUE(run_until([] { return get("127.0.0.1", "/version") == "8\n"; }, 20s));
  EXPECT_TRUE(shows("String(!!card('Remote'))", "false", 6s)) << "gone within 5 s";
}

void RemoteCardWindow::cards_look(bool dark) {
  ASSERT_TRUE(ip("addr add 192.168.1.20/24 dev lo"));
  open(dark);
  start_web();
  ASSERT_TRUE(shows("String(!!card('Remote'))", "true", 8s));
  EXPECT_EQ(text("card('Engine').querySelector('.row').innerText.replace(/\\s+/g, ' ').trim()"), "Start at Login Off");
  text("document.querySelector('[data-pane=right] .kv-list').scrollTop = 100000");
  EXPECT_TRUE(stands_still("document.querySelector('[data-pane=right] .kv-list > .kv-card:last-child')"));
  screenshot(dark ? "engine_remote_cards_dark" : "engine_remote_cards_light");
  EXPECT_EQ(text("(() => { const l = document.querySelector('[data-pane=right] .kv-list'); return l.scrollWidth <= l.clientWidth; })()"),
            "true")
      << "nothing sticks out sideways";
  // Scrolled to its end, the list's last card stands clear of the pinned card below it.
  EXPECT_EQ(text("(() => { const l = document.querySelector('[data-pane=right] .kv-list').getBoundingClientRect(); "
                 "const last = document.querySelector('[data-pane=right] .kv-list > .kv-card:last-child').getBoundingClientRect(); "
                 "const pinned = document.querySelector('.kv-card.pinned').getBoundingClientRect(); "
                 "return last.bottom <= l.bottom && pinned.top >= l.bottom; })()"),
            "true");
}

// Not connected (an engine of another protocol): a choice or a typed number is dropped and the
// control shows the mirrored value again; the interface size, a window preference, still
// changes, and puts both pane widths back to the style sheet's.
TEST_F(RemoteCardWindow, WhileNotConnectedEngineSettingsStayAndTheInterfaceSizeChanges) {
  open(false,
       test_support::hello_line(proto::protocol_version + 1, ui::link::engine_mtime()) +
           test_support::state_line({}),
       300);
  ASSERT_TRUE(shows("document.querySelector('[data-pane=right]').className", "kv-sidebar right offline"));
  ASSERT_TRUE(shows("document.querySelectorAll('.alert-card').length", "1")) << "the restart offer";
  press_key(window(), GDK_KEY_Escape, GdkModifierType(0));
  ASSERT_TRUE(shows("document.querySelectorAll('.alert-card').length", "0"));
  const std::size_t lines = engine->received().size();

  const std::string rate = "Array.from(document.querySelectorAll('.row')).find(r => r.querySelector('.label').innerText "
                           "=== 'Rate')";
  click(rate + ".querySelector('button')");
  ASSERT_TRUE(shows("document.querySelectorAll('.dropdown-link').length", "6"));
  click("Array.from(document.querySelectorAll('.dropdown-link')).find(l => l.textContent.trim() === '96000 Hz')");
  ASSERT_TRUE(shows("document.querySelectorAll('.dropdown-link').length", "0"));
  pause(500ms);  // nothing may change
  EXPECT_EQ(text(rate + ".querySelector('button').innerText.trim()"), "48000 Hz");

  const std::string bass = "Array.from(document.querySelectorAll('.row')).find(r => r.querySelector('.label').innerText "
                           "=== 'Bass dB').querySelector('input')";
  click(bass);
  ASSERT_TRUE(shows("document.activeElement === " + bass, "true")) << "the click focused the field";
  text(bass + ".select()");
  press_key(window(), GDK_KEY_9, GdkModifierType(0));
  ASSERT_TRUE(shows(bass + ".value", "9")) << "typed";
  press_key(window(), GDK_KEY_Return, GdkModifierType(0));
  EXPECT_TRUE(shows(bass + ".value", "6")) << "the mirrored value again";
  EXPECT_EQ(engine->received().size(), lines) << "nothing sent";

  click("Array.from(document.querySelectorAll('.row .button')).find(b => b.innerText.trim() === 'Small')");
  ASSERT_TRUE(run_until(
      [] {
        const auto saved = engine::settings::Settings::load();
        return saved.ui_size == engine::settings::UiSize::Small && saved.left_width == 0 && saved.right_width == 0;
      },
      20s))
      << "size saved, pane widths back to 0";
  EXPECT_TRUE(shows("document.querySelector('[data-pane=right]').getAttribute('style') || ''", ""))
      << text("document.querySelector('[data-pane=right]').getAttribute('style')");
}

// A pairing token with hyphens: the address reads whole, as plain text and as the drop-down's
// choice. Its lines end only after a "/", "#" or "=", never inside a number or beside a hyphen
// (which would read as hyphenation); what is copied of the plain text, and what a screen reader
// reads of the choice, is the address itself.
TEST_F(RemoteCardWindow, TheAddressShowsWholeAndBreaksOnlyAfterItsSeparators) {
  const fs::path folder = fs::path(std::getenv("XDG_CONFIG_HOME")) / "org.korvane.korvane";
  fs::create_directories(folder);
  std::ofstream(folder / web::TOKEN_FILE) << "fkf7J8Rs--0z4JxT3PzP-h";
  fs::permissions(folder / web::TOKEN_FILE, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(token(), "fkf7J8Rs--0z4JxT3PzP-h");
  ASSERT_TRUE(ip("addr add 10.99.0.1/8 dev lo"));
  open(false);
  start_web();
  ASSERT_TRUE(shows("String(!!card('Remote'))", "true", 8s));
  const std::string first = page("10.99.0.1"), second = page("10.99.0.2");
  // At each of these pane widths the address is drawn whole, on lines that break away from its
  // hyphens.
  const auto reads_whole = [&](const std::string& element, const std::string& address, bool copyable) {
    for (const int width : {300, 290, 280, 270, 260, 250}) {
      text("document.querySelector('[data-pane=right]').style.width = '" + std::to_string(width) + "px'");
      EXPECT_TRUE(stands_still(element)) << width << " px";
      const std::string shown = breaks(element);
      const auto tab = shown.find('\t');
      EXPECT_EQ(shown.substr(tab + 1), address) << width;
      EXPECT_EQ(shown.substr(0, tab).find('-'), std::string::npos) << width << " px: " << shown;
      for (std::size_t at = 0; at < tab; at += 4)
        EXPECT_NE(std::string_view("/#=").find(shown[at]), std::string_view::npos) << width << " px: " << shown;
      if (copyable) {
        EXPECT_EQ(copied(element), address) << width << " px";
      }
      EXPECT_EQ(whole(element), "true") << width << " px";
    }
    text("document.querySelector('[data-pane=right]').style.width = ''");
  };
  reads_whole("card('Remote').querySelector('.row > .address')", first, true);
  snapshot("remote_address_hyphens");

  ASSERT_TRUE(ip("addr add 10.99.0.2/8 dev lo"));
  ASSERT_TRUE(shows("card('Remote').querySelectorAll('button').length", "1", FOLLOWS));
  click("card('Remote').querySelector('button')");
  ASSERT_TRUE(shows("String(!!(" + entry(second) + "))", "true"));
  click(entry(second));
  const std::string label = "card('Remote').querySelector('button .label')";
  ASSERT_TRUE(run_until([&] { return breaks(label).ends_with("\t" + second); }, 10s)) << breaks(label);
  reads_whole(label, second, false);
  EXPECT_EQ(whole("card('Remote').querySelector('button')"), "true");
  EXPECT_EQ(text("plain(card('Remote').querySelector('button').getAttribute('aria-label'))"), "Address: " + second);
  snapshot("remote_address_choice_hyphens");
}

// The open address list stays inside the window, with 25 addresses and with 2, at the Tiny and the
// Normal size: its entries end at least 8 pixels inside the window's right edge, show whole and
// break as the card does, only after a "/", "#" or "=".
TEST_F(RemoteCardWindow, TheOpenAddressListStaysInsideTheWindowAndBreaksAsTheCardDoes) {
  for (int i = 1; i <= 25; ++i) ASSERT_TRUE(ip("addr add 10.1.2." + std::to_string(i) + "/8 dev lo"));
  for (const auto size : {engine::settings::UiSize::Tiny, engine::settings::UiSize::Normal}) {
    SCOPED_TRACE(size == engine::settings::UiSize::Tiny ? "Tiny" : "Normal");
    open(false, test_support::greeting(), 0, size);
    start_web();
    for (const int addresses : {25, 2}) {
      SCOPED_TRACE(addresses);
      for (int i = 3; i <= 25; ++i)
        ip(std::string("addr ") + (i <= addresses ? "add" : "del") + " 10.1.2." + std::to_string(i) + "/8 dev lo");
      ASSERT_TRUE(shows("String(!!card('Remote') && card('Remote').querySelectorAll('button').length)", "1", FOLLOWS));
      const std::string links = "Array.from(document.querySelectorAll('.dropdown-link'))";
      // The open list holds the addresses it opened with: it opens again until it has them all.
      ASSERT_TRUE(run_until(
          [&] {
            click("card('Remote').querySelector('button')");
            if (!shows(links + ".length > 0", "true", 10s)) return false;
            if (text(links + ".length") == std::to_string(addresses)) return true;
            key(GDK_KEY_Escape);
            return !shows(links + ".length", "0", 10s);
          },
          FOLLOWS))
          << text(links + ".length");
      EXPECT_EQ(text("(() => { const list = document.querySelector('.dropdown-global').getBoundingClientRect();"
                     " const out = " + links + ".filter(l => l.getBoundingClientRect().right > innerWidth - 8 + 0.5"
                     " || l.scrollWidth > l.clientWidth).map(l => plain(l.textContent) + ' ends at ' +"
                     " l.getBoundingClientRect().right);"
                     " if (list.right > innerWidth - 8 + 0.5 || list.left < 8 - 0.5)"
                     "   out.push('the list spans ' + list.left + '-' + list.right);"
                     " return out.join('; ') || 'inside ' + innerWidth; })()"),
                "inside " + text("innerWidth"));
      for (const char* at : {"10.1.2.1", "10.1.2.2"}) {
        const std::string shown = breaks(entry(page(at)) + ".querySelector('.label')");
        const auto tab = shown.find('\t');
        ASSERT_NE(tab, std::string::npos) << shown;
        EXPECT_EQ(shown.substr(tab + 1), page(at));
        for (std::size_t i = 0; i < tab; i += 4)
          EXPECT_NE(std::string_view("/#=").find(shown[i]), std::string_view::npos) << shown;
      }
      if (size == engine::settings::UiSize::Normal)
        screenshot("remote_address_list_" + std::to_string(addresses));
      key(GDK_KEY_Escape);
      ASSERT_TRUE(shows("String(!!document.querySelector('.dropdown-global'))", "false"));
    }
    shell.reset();
    engine.reset();
    stop(web);
  }
}

TEST_F(RemoteCardWindow, ScreenshotEngineAndRemoteCardsLight) { cards_look(false); }
TEST_F(RemoteCardWindow, ScreenshotEngineAndRemoteCardsDark) { cards_look(true); }

}  // namespace
