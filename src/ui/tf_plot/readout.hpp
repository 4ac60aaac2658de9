#pragma once
// The plot read-out script: its text with the constants filled in, the batches it receives,
// and the one evaluation per page that the frames loop sends through.
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "src/ui/tf_plot/update.hpp"
#include "vdom/document.hpp"

namespace ui::tf_plot {

inline constexpr float READOUT_MIN_HZ = 20;
inline constexpr float READOUT_MAX_HZ = 20000;
inline constexpr float READOUT_DEFAULT_IR_MS = 40;

// The script with 20 Hz, 20 kHz, the 2 ms before the impulse and the 40 ms default length.
std::string readout_script();

// [[id, attribute, value], ...] as the script reads each batch.
nlohmann::json batch(const Updates& updates);

// The script's evaluation in the current page. A new page (its generation rose after a
// web-content crash) or a channel that reports the page gone gets the script evaluated
// again; otherwise the plots would stop drawing for the rest of the window's life.
class ReadoutScript {
 public:
  // The channel's failure, after which the next batch evaluates anew.
  std::expected<void, std::string> send(vdom::Document& document, std::uint32_t generation, const Updates& updates);
  // The evaluation ended (the page let go of its channel): the next batch evaluates anew.
  void page_gone() { script_.reset(); }

 private:
  std::unique_ptr<vdom::Evaluator> script_;
  std::uint32_t generation_ = 0;
};

}  // namespace ui::tf_plot
