/*
 * Turns a listed peer into a running capture session. The peer is marked in use and copied under
 * the table's lock, then the requested channels are checked against its beacon before a session is
 * claimed. The claim's own channel count is checked again, and only then are the hooks built and
 * handed with the session to the capture. Each error return after the marking goes through one
 * helper that undoes it.
 */
#include "src/engine/link/open.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <mutex>

#include "brasklink/clock_end.hpp"
#include "brasklink/follower.hpp"
#include "src/engine/link/capture.hpp"
#include "src/engine/link/hooks.hpp"
#include "src/engine/link/peers.hpp"
#include "src/logging/logging.hpp"

namespace engine::link {
namespace {

const logging::Module log{"engine::link"};

// Channels are 0-based in the code but 1-based in the text: mic 2 reads as "mic 3", and an unused
// reference reads as 0.
std::string channels_back(std::uint64_t back, std::uint64_t mic, bool reference_used, std::uint64_t ref) {
  return fmt::format("the link sends {} channels back: mic {} / reference {} not available", back, mic + 1,
                     reference_used ? ref + 1 : 0);
}

bool missing_back(std::uint64_t back, std::uint64_t mic, bool reference_used, std::uint64_t ref) {
  // With 2 channels back, mic 1 is the last valid one and mic 2 is missing; the reference counts
  // only when it is used.
  return mic >= back || (reference_used && ref >= back);
}

}  // namespace

// For a device taking 2 channels, the list {0, 1, 5} gives 0b11: channel 5 is dropped and
// duplicates change nothing. The limit of 64 keeps the shift within the mask's width.
std::uint64_t output_mask(const std::vector<std::uint64_t>& channels, std::uint8_t takes) {
  std::uint64_t mask = 0;
  for (const auto c : channels)
    if (c < std::min<std::uint64_t>(takes, 64)) mask |= std::uint64_t(1) << c;
  return mask;
}

std::expected<Opened, OpenError> open(std::string_view device, std::uint64_t mic_channel, bool reference_used,
                                      std::uint64_t ref_channel,
                                      const std::vector<std::uint64_t>& out_channels,
                                      std::shared_ptr<engine::generator::SharedParams> params,
                                      const std::stop_token& stop) {
  Peer peer;
  {
    auto [lock, table] = peers();
    const auto it = table.find(std::string(device));
    if (it == table.end()) return std::unexpected(OpenError{"the Brisel link is not on the network", true});
    // Set while the table is locked, so no sweep can remove the entry in between. The copy below
    // shares this flag through its pointer, so clearing it later also reaches the table's entry.
    it->second.in_use->store(true);
    peer = it->second;
  }
  const std::uint32_t rate = peer.rate;
  const std::uint8_t takes = peer.inputs, back = peer.outputs;
  auto shared =
      std::make_shared<engine::capture::Shared>(std::size_t(rate) * engine::capture::reserved_seconds,
                                                std::size_t(rate) * engine::capture::reserved_seconds);
  // Past this point a failure gives the peer back and marks the record so nothing feeds it.
  const auto fail = [&](std::string text, bool lost) {
    peer.in_use->store(false);
    shared->lost.store(true, std::memory_order_release);
    return std::unexpected(OpenError{std::move(text), lost});
  };

  if (missing_back(back, mic_channel, reference_used, ref_channel))
    return fail(channels_back(back, mic_channel, reference_used, ref_channel), false);
  for (const auto c : out_channels)
    if (c >= takes)
      return fail(fmt::format("the link takes {} channels, {} not available", takes, c + 1), false);

  engine::generator::GenParams now;
  {
    // Copied under the lock so that the generator starts from one consistent set of parameters.
    std::lock_guard lock(params->lock);
    now = params->params;
  }

  std::atomic<bool> stopped{false};
  // The claim watches an atomic flag, not a stop token, so the callback passes the request on. If
  // the stop came earlier, the callback runs right here and the claim starts with the flag set.
  const std::stop_callback on_stop(stop, [&] { stopped.store(true, std::memory_order_release); });
  auto session =
      brasklink::follower::claim(peer.address, HOLDER, takes, rate, brasklink::clock_end::nonce(), stopped);
  if (!session) {
    const std::string& e = session.error();
    // Only a refusal with a code other than 1 counts as final: "refused (2)" gives lost = false,
    // while "refused (1)" and errors that are not refusals allow another try.
    return fail(e, !(e.starts_with("refused (") && e != "refused (1)"));
  }
  const std::uint8_t granted = session->from;
  // The session may grant fewer channels than the beacon announced. It is already claimed at this
  // point, so it is run once with Leave to release it before the error is returned.
  if (missing_back(granted, mic_channel, reference_used, ref_channel)) {
    Leave leave;
    brasklink::follower::run(std::move(*session), leave);
    return fail(fmt::format("{} (its channels changed, start again)",
                            channels_back(granted, mic_channel, reference_used, ref_channel)),
                false);
  }

  auto outs = std::make_shared<std::atomic<std::uint64_t>>(output_mask(out_channels, takes));
  // The hooks and the capture hold the same flag, so setting it on one side is seen by the other.
  auto stop_session = std::make_shared<std::atomic<bool>>(false);
  LinkHooks hooks({std::uint32_t(mic_channel),
                   reference_used ? std::optional(std::uint32_t(ref_channel)) : std::nullopt,
                   granted,
                   takes,
                   rate,
                   now,
                   {params, outs, shared, stop_session}});
  auto capture = Capture::start(std::move(*session), std::move(hooks), stop_session, peer.in_use);
  if (!capture) return fail(capture.error(), true);

  log.info("Brask Link capture started",
           {{"addr", aoip::sock::to_string(peer.address)},
            {"rate", rate},
            {"to_clock", int(takes)},
            {"from", int(granted)},
            {"outs", fmt::format("{}", out_channels)},
            {"mic_ch", mic_channel},
            {"ref_ch", reference_used ? fmt::format("{}", ref_channel) : std::string("none")}});
  Opened o{shared, {}, rate, outs, takes};
  o.keep.link = std::shared_ptr<Capture>(std::move(*capture));
  return o;
}

}  // namespace engine::link
