#pragma once
// What the X server reports drawn into a window: the rectangles each repaint touched, as a
// compositor learns them through the Damage extension.
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace test_support {

struct DrawnRect {
  int x = 0, y = 0, width = 0, height = 0;  // in the window's own coordinates
};

// Records every rectangle drawn into one window, from its start until it is destroyed, on a
// connection of its own to DISPLAY. The window may go first.
class DamageRecorder {
 public:
  // Fails with a text when the display or its Damage extension is missing.
  static std::optional<DamageRecorder> start(unsigned long window, std::string* error);
  DamageRecorder(DamageRecorder&&) noexcept;
  DamageRecorder& operator=(DamageRecorder&&) = delete;
  DamageRecorder(const DamageRecorder&) = delete;
  ~DamageRecorder();

  // The rectangles drawn since the last call (or the start).
  std::vector<DrawnRect> take();

 private:
  DamageRecorder(_XDisplay* display, int event_base, unsigned long damage);
  _XDisplay* display_;
  int event_base_;
  unsigned long damage_;
};

}  // namespace test_support
