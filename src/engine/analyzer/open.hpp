#pragma once
// Opening what a run measures with: the output playing the test signal (when one is set),
// then the input with the microphone and the reference.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "src/engine/analyzer/params.hpp"
#include "src/engine/capture/open.hpp"
#include "src/engine/capture/shared.hpp"
#include "src/engine/generator/open.hpp"
#include "src/engine/generator/params.hpp"
#include "src/engine/generator/tap.hpp"

namespace engine::analyzer {

struct Devices {
  std::shared_ptr<generator::SharedParams> gen;  // shared with whatever plays the signal
  std::shared_ptr<generator::Tap> tap;           // the internal reference, when used
  std::optional<generator::Output> output;       // a local output
  std::shared_ptr<capture::Shared> input;
  capture::Keep keep;  // dropping it stops the input
  std::uint32_t rate = 0;
  std::shared_ptr<std::atomic<std::uint64_t>> link_outs;  // a link input's channels playing the signal
  std::uint8_t link_takes = 0;                            // and how many channels the link takes

  // Something plays the test signal.
  bool generator() const { return output.has_value() || (link_outs && link_outs->load() != 0); }
};

// A failure, as the run's final status says it.
struct OpenFailure {
  std::string status;  // "Cannot open output: ..." or "Cannot open input: ..."
  bool lost = false;   // the engine may try the run again
};

// Opens the output, then the input. With `stop` set when the input fails (the engine gave up
// on the run while it was opening) there is nothing to report: no failure text.
std::expected<Devices, std::optional<OpenFailure>> open_devices(const Params& p, const std::stop_token& stop);

}  // namespace engine::analyzer
