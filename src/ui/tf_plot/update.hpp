#pragma once
// An attribute update: the only form in which new plot data reach the page.
#include <string>
#include <vector>

namespace ui::tf_plot {

struct Update {
  std::string id;
  std::string attribute;
  std::string value;
  friend bool operator==(const Update&, const Update&) = default;
};

using Updates = std::vector<Update>;

}  // namespace ui::tf_plot
