#pragma once
// Driving another process's windows at the X level in a test, as a user and a window manager
// would: a top-level window found by its title, keys and clicks through XTest, a close request.
// Each call opens its own connection to DISPLAY.
#include <chrono>
#include <string>

namespace test_support {

// Whether a mapped top-level window titled `title` shows within `limit`.
bool window_shown(const std::string& title, std::chrono::milliseconds limit);

// What a key press waits for: nothing, or the window's going (an answered dialog, so that a
// following press cannot find this one still on its way out).
enum class AfterKey { returns, window_goes };

// Focuses the mapped top-level window titled `title` once one shows within `limit` and presses
// and releases `key` (an X key symbol, e.g. "Return", "Escape" or "M", a capital with Shift held);
// false when none showed or, waiting for it to go, when it did not go within `limit` after the key.
bool press_key_in(const std::string& title, const std::string& key, std::chrono::milliseconds limit,
                  AfterKey after = AfterKey::returns);

// A point of a top-level window, in the window's own coordinates.
struct WindowPoint {
  unsigned long window = 0;  // 0: no such window
  int x = 0, y = 0;
};

// The point `dx` right and `dy` down from the centre of the lowest `area_height` rows (a page
// below a menu bar) of the mapped top-level window titled `title`, once one shows within `limit`.
WindowPoint point_in(const std::string& title, int dx, int dy, int area_height, std::chrono::milliseconds limit);

// Clicks the first pointer button through XTest in the mapped top-level window titled `title`,
// once one shows within `limit`, `dx` right and `dy` down from the centre of the window's lowest
// `area_height` rows (a page below a menu bar); false when none showed.
bool click_in(const std::string& title, int dx, int dy, int area_height, std::chrono::milliseconds limit);

// Asks the mapped top-level window titled `title`, once one shows within `limit`, to close, as a
// window manager does (WM_DELETE_WINDOW); false when none showed or it does not take the request.
bool request_close(const std::string& title, std::chrono::milliseconds limit);

}  // namespace test_support
