/*
 * Fills in the script's constants, packs updates as JSON and sends them through an evaluation made
 * on first use or for a new page generation.
 */
#include "src/ui/tf_plot/readout.hpp"

#include "src/ui/tf_plot/mapping.hpp"
#include "src/ui/tf_plot/number.hpp"
#include "src/ui/tf_plot/readout_js.hpp"

namespace ui::tf_plot {

std::string readout_script() {
  const std::string values[] = {number(READOUT_MIN_HZ), number(READOUT_MAX_HZ), number(IR_PRE_MS),
                                number(READOUT_DEFAULT_IR_MS)};
  std::string out(readout_js);
  std::size_t at = 0;
  for (const auto& v : values) {
    // Values fill the "{}" marks in order of appearance, so the array order must match the
    // script's.
    at = out.find("{}", at);
    out.replace(at, 2, v);
    at += v.size();
  }
  return out;
}

nlohmann::json batch(const Updates& updates) {
  auto out = nlohmann::json::array();
  for (const auto& u : updates) out.push_back({u.id, u.attribute, u.value});
  return out;
}

std::expected<void, std::string> ReadoutScript::send(vdom::Document& document, std::uint32_t generation, const Updates& updates) {
  if (!script_ || generation != generation_) {
    script_ = document.eval(readout_script());
    generation_ = generation;
  }
  auto sent = script_->send(batch(updates));
  // The failed batch is not sent again here; the caller gets the error.
  if (!sent) page_gone();
  return sent;
}

}  // namespace ui::tf_plot
