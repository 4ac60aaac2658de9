/*
 * Runs the clock side of a link session over one datagram socket. The receive thread answers
 * claims and stores incoming audio in a ring indexed by frame position; the tick thread sleeps
 * until each period's host time, sends a tick, then reads the ring back, delayed, as outgoing
 * audio. Session, ring and counters are shared under one mutex, which is released while either
 * thread waits. Each grant raises a generation number, from which the tick thread learns to count
 * from zero again.
 */
#include "tests/support/fake_clock_end.hpp"

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>

#include "audio/thread.hpp"
#include "brasklink/net.hpp"

namespace test_support {
namespace {

namespace wire = brasklink::wire;

// 131072 frames, about 2.7 s at 48000. A frame is overwritten by the one 131072 positions later,
// so a loop delay must stay below that.
constexpr std::uint64_t RING_FRAMES = 1 << 17;
constexpr std::uint64_t NO_FRAME = ~std::uint64_t(0);
constexpr std::int64_t MS = 1'000'000;

}  // namespace

// The threads start last because they use the socket, ring and tags at once. The 20 ms receive
// time-out lets receive_loop look at its stop token even when nothing arrives.
FakeClockEnd::FakeClockEnd(ClockEndScript script) : script_(std::move(script)) {
  auto s = brasklink::net::open(0);
  if (!s) throw std::runtime_error(s.error().message());
  socket_ = std::move(*s);
  if (!aoip::sock::set_receive_timeout(socket_, 20 * MS)) throw std::runtime_error("receive time-out");
  ring_.assign(RING_FRAMES * script_.inputs, 0.0f);
  tags_.assign(RING_FRAMES, NO_FRAME);
  receiver_ = std::jthread([this](std::stop_token st) { receive_loop(st); });
  ticker_ = std::jthread([this](std::stop_token st) { tick_loop(st); });
  if (script_.beacon_port) beacons_ = std::jthread([this](std::stop_token st) { beacon_loop(st); });
}

// The threads are the last members, so they are destroyed first: each is asked to stop and joined
// while the socket, mutex and ring still exist.
FakeClockEnd::~FakeClockEnd() = default;

aoip::sock::Endpoint FakeClockEnd::endpoint() const { return aoip::sock::loopback(socket_.local_port()); }

void FakeClockEnd::release() {
  std::lock_guard l(lock_);
  if (!session_) return;
  send_control(wire::Release{*session_});
  session_.reset();
}

void FakeClockEnd::fall_silent() { silent_ = true; }

void FakeClockEnd::report_loss(std::uint32_t first, std::uint32_t second) {
  std::lock_guard l(lock_);
  if (session_) send_control(wire::LossReport{*session_, {first, second}});
}

void FakeClockEnd::ask_resend(std::uint64_t first, std::uint64_t end) {
  std::lock_guard l(lock_);
  if (!session_) return;
  ++stats_.resends_asked;
  send_control(wire::Resend{*session_, first, end});
}

ClockEndStats FakeClockEnd::stats() const {
  std::lock_guard l(lock_);
  return stats_;
}

bool FakeClockEnd::in_session() const {
  std::lock_guard l(lock_);
  return session_.has_value();
}

// Call with lock_ held, since a new claim rewrites follower_.
void FakeClockEnd::send_control(const wire::Control& c) {
  std::vector<std::uint8_t> bytes;
  c.encode(bytes);
  (void)aoip::sock::send_to(socket_, bytes, follower_);
}

// At 48000 and 0 ppm, position 48000 falls 1 s after start_; at 100 ppm it falls about 100 µs
// sooner.
std::int64_t FakeClockEnd::host_time_of(std::uint64_t position) const {
  const double ns = double(position) * 1e9 / script_.rate / (1.0 + script_.ppm * 1e-6);
  return start_ + std::int64_t(ns);
}

void FakeClockEnd::receive_loop(std::stop_token stop) {
  audio::make_realtime();
  std::vector<std::uint8_t> buffer(wire::MAX_DATAGRAM);
  while (!stop.stop_requested()) {
    auto r = brasklink::net::recv_flags(socket_, buffer, 0);
    if (!r) continue;
    auto p = wire::decode(std::span(buffer).first(r->length));
    if (!p) continue;
    std::lock_guard l(lock_);
    if (const auto* a = std::get_if<wire::Audio>(&*p)) {
      on_audio(*a, r->arrival);
      continue;
    }
    const auto* c = std::get_if<wire::Control>(&*p);
    if (!c) continue;
    if (const auto* claim = std::get_if<wire::Claim>(c)) {
      if (stats_.claims++ > 0) {
        // The second claim sets the gap unconditionally, as no gap could be below the initial 0.
        // Claims at 0, 100 and 150 ms give 100, then 50. Ignored claims count too.
        const std::int64_t gap = r->arrival - last_claim_;
        if (stats_.claims == 2 || gap < stats_.shortest_claim_gap_ns) stats_.shortest_claim_gap_ns = gap;
      }
      last_claim_ = r->arrival;
      if (script_.ignore_claims) continue;
      follower_ = r->from;
      if (script_.refuse) {
        send_control(wire::Refusal{claim->nonce, *script_.refuse});
        continue;
      }
      // A scripted grant_period changes only what the grant says; the ticks keep script_.period.
      send_control(wire::Grant{claim->nonce, script_.rate, script_.inputs, script_.outputs,
                               script_.grant_period.value_or(script_.period), 0});
      session_ = claim->nonce;
      start_ = audio::mono_ns() + MS;
      ++generation_;
      // Positions restart at 0, so a tag left from the session before could match and loop old
      // audio back.
      std::fill(tags_.begin(), tags_.end(), NO_FRAME);
      first_heard_.reset();
      asked_.clear();
    } else if (const auto* release = std::get_if<wire::Release>(c)) {
      ++stats_.releases;
      // A Release that names an earlier session leaves the running one alone.
      if (session_ == release->session) session_.reset();
    }
  }
}

// Call with lock_ held. Copies are counted apart but still fill the ring, so a copy can stand in
// for a lost original.
void FakeClockEnd::on_audio(const wire::Audio& a, std::int64_t arrival) {
  if (session_ != a.session) return;
  if (a.flags & wire::FLAG_COPY) {
    ++stats_.copies;
  } else {
    ++stats_.blocks;
    if (arrival <= host_time_of(a.position)) ++stats_.on_time;
    ++received_audio_;
    // With lose_every 3, the 3rd, 6th and 9th first copies are discarded. Resent datagrams count
    // here too, so one may be lost again.
    if (script_.lose_every && received_audio_ % script_.lose_every == 0) {
      ++stats_.resends_asked;
      asked_.push_back(a.position);
      send_control(wire::Resend{*session_, a.position, a.position + a.frames});
      return;
    }
    if (const auto it = std::find(asked_.begin(), asked_.end(), a.position); it != asked_.end()) {
      asked_.erase(it);
      // A late resend is no longer awaited, but does not count as served.
      if (arrival <= host_time_of(a.position)) ++stats_.resends_served;
    }
  }
  if (!first_heard_) first_heard_ = a.position;
  const std::size_t ch = std::min<std::size_t>(a.channels, script_.inputs);
  for (std::uint64_t f = 0; f < a.frames; ++f) {
    const std::uint64_t p = a.position + f;
    float* slot = ring_.data() + (p % RING_FRAMES) * script_.inputs;
    for (std::size_t c = 0; c < ch; ++c) {
      if (a.flags & wire::FLAG_SILENT)
        slot[c] = 0.0f;
      else
        std::memcpy(&slot[c], a.payload.data() + (f * a.channels + c) * 4, 4);
    }
    tags_[p % RING_FRAMES] = p;
  }
}

// A dropped datagram still uses up a sequence number: with drop_every 4, numbers 3, 7 and 11 never
// leave. Reordering sends 0, 1, 2, 3 as 1, 0, 3, 2.
void FakeClockEnd::send_datagram(std::vector<std::uint8_t> bytes) {
  ++sent_audio_;
  if (script_.drop_every && sent_audio_ % script_.drop_every == 0) return;
  if (script_.reorder && !held_) {
    held_ = std::move(bytes);
    return;
  }
  (void)aoip::sock::send_to(socket_, bytes, follower_);
  if (script_.duplicate) {
    auto copy = bytes;
    copy[26] |= wire::FLAG_COPY;
    (void)aoip::sock::send_to(socket_, copy, follower_);
  }
  if (held_) {
    (void)aoip::sock::send_to(socket_, *held_, follower_);
    held_.reset();
  }
}

// Needs lock_ held and a running session. Samples are limited to 1360 bytes a datagram: 2 outputs
// allow 170 frames, 16 allow 21, so a period of 48 then goes out as 21, 21 and 6.
void FakeClockEnd::send_audio(std::uint64_t position, std::uint16_t frames) {
  const std::size_t out = script_.outputs;
  if (out == 0) return;
  const std::size_t per = 1360 / (4 * out);
  std::vector<float> samples;
  for (std::uint64_t done = 0; done < frames;) {
    const std::size_t n = std::min<std::size_t>(per, frames - done);
    samples.assign(n * out, 0.0f);
    for (std::size_t f = 0; f < n; ++f) {
      const std::uint64_t p = position + done + f;
      // Keeps the unsigned subtraction from wrapping. With a loop_delay of 480, frames 0 to 479
      // stay silent and 480 carries frame 0.
      if (p < script_.loop_delay) continue;
      const std::uint64_t q = p - script_.loop_delay;
      // The slot was never filled or holds another position. The frame goes out as zeros, and is
      // missing only if the follower had begun sending by then.
      if (tags_[q % RING_FRAMES] != q) {
        if (first_heard_ && q >= *first_heard_) ++stats_.missing;
        continue;
      }
      ++stats_.looped;
      const float* in = ring_.data() + (q % RING_FRAMES) * script_.inputs;
      for (std::size_t c = 0; c < out; ++c) samples[f * out + c] = in[c % script_.inputs];
    }
    std::vector<std::uint8_t> bytes(wire::AUDIO_HEADER + samples.size() * 4);
    wire::write_audio_header(std::span(bytes).first<wire::AUDIO_HEADER>(), {std::uint8_t(out),
                                                                            *session_,
                                                                            std::uint32_t(sent_audio_),
                                                                            position + done,
                                                                            std::uint16_t(n),
                                                                            0,
                                                                            0,
                                                                            {}});
    std::memcpy(bytes.data() + wire::AUDIO_HEADER, samples.data(), samples.size() * 4);
    send_datagram(std::move(bytes));
    done += n;
  }
}

void FakeClockEnd::tick_loop(std::stop_token stop) {
  audio::make_realtime();  // a clock end keeps time whatever else the machine runs
  // The fixed seed repeats the same jitter sequence in every run.
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int64_t> jitter(0, std::max<std::int64_t>(script_.jitter_ns, 0));
  std::uint64_t generation = 0, k = 0;
  while (!stop.stop_requested()) {
    std::int64_t at = 0;
    {
      std::lock_guard l(lock_);
      if (session_ && !silent_) {
        if (generation_ != generation) generation = generation_, k = 0;
        // Tick k leaves when its period ends: tick 0, for frames 0 to 47, at clock position 48.
        // Times are computed from start_, so jitter does not add up.
        at = host_time_of((k + 1) * script_.period) + jitter(random);
      }
    }
    if (at == 0) {
      audio::sleep_until_ns(audio::mono_ns() + MS);
      continue;
    }
    audio::sleep_until_ns(at);
    std::lock_guard l(lock_);
    // The session may have ended or been replaced during the unlocked sleep.
    if (!session_ || silent_ || generation_ != generation) continue;
    // The jump moves the reported position, not the sending time: with jump_after 10 and
    // jump_frames 1000, tick 10 says 1480 instead of 480.
    const std::uint64_t jump = script_.jump_after && k >= script_.jump_after ? script_.jump_frames : 0;
    const std::uint64_t position = k * script_.period + jump;
    wire::Tick t{script_.tick_other_session ? *session_ + 1 : *session_,
                 std::uint32_t(k + 1),
                 position,
                 script_.period,
                 0,
                 script_.lead,
                 0,
                 0};
    std::array<std::uint8_t, wire::TICK_LENGTH> bytes;
    wire::write_tick(bytes, t);
    (void)aoip::sock::send_to(socket_, bytes, follower_);
    if (script_.long_ticks && k % 2) {
      // Out of range for the session: must be ignored, not taken as a new period.
      t.frames = std::uint16_t(script_.period + 1);
      t.sequence = std::uint32_t(k + 1) | 0x40000000u;
      wire::write_tick(bytes, t);
      (void)aoip::sock::send_to(socket_, bytes, follower_);
    }
    send_audio(position, script_.period);
    ++stats_.ticks;
    ++k;
  }
}

void FakeClockEnd::beacon_loop(std::stop_token stop) {
  wire::Beacon b;
  b.id = script_.id;
  b.rate = script_.rate;
  b.port = socket_.local_port();
  b.inputs = script_.inputs;
  b.outputs = script_.outputs;
  b.flags = script_.beacon_flags;
  b.role = script_.role;
  b.name = wire::Name::from_text(script_.name);
  std::vector<std::uint8_t> bytes;
  wire::Control(b).encode(bytes);
  while (!stop.stop_requested()) {
    (void)aoip::sock::send_to(socket_, bytes, aoip::sock::loopback(script_.beacon_port));
    // Sleeps the 100 ms between beacons in tenths, so that a stop is noticed soon.
    for (int i = 0; i < 10 && !stop.stop_requested(); ++i) audio::sleep_until_ns(audio::mono_ns() + 10 * MS);
  }
}

}  // namespace test_support
