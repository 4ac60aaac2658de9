/*
 * Claims an audio session from a clock end over datagrams, then runs it on the calling thread
 * until it is stopped, released, silent or broken. claim() repeats its request until a grant
 * arrives, waits for the first tick, and hands back a Session that owns the socket and the pace
 * estimate. run() gives that Session to a Loop, whose passes sleep until a block is due, drain the
 * socket and then send. Ticks move the pace, and the pace's cursor decides which block is rendered
 * next. What was sent stays in history::Sender, which answers requests to send it again.
 */
#include "brasklink/follower.hpp"

#include <fmt/format.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "audio/thread.hpp"
#include "brasklink/history.hpp"
#include "brasklink/net.hpp"
#include "brasklink/wire.hpp"

namespace brasklink::follower {
namespace {

using aoip::sock::Endpoint;
using aoip::sock::Socket;

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// Positions are unsigned, so plain sums and differences near either end would wrap and turn a far
// limit into a near one. These two stop at the ends instead: sat_sub(100, 480) is 0.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > U64_MAX - b ? U64_MAX : a + b; }
std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

std::vector<std::uint8_t> encoded(const wire::Control& c) {
  std::vector<std::uint8_t> out;
  c.encode(out);
  return out;
}

// Receives one datagram from `from` that decodes; none after a time-out, an error or a
// datagram from elsewhere.
struct Heard {
  wire::Packet packet;
  std::int64_t arrival;
};
std::optional<Heard> receive_from(const Socket& s, std::span<std::uint8_t> buffer, const Endpoint& from,
                                  int flags) {
  auto r = net::recv_flags(s, buffer, flags);
  if (!r) {
    if (!(flags & MSG_DONTWAIT)) net::pause_after(r.error());
    return std::nullopt;
  }
  if (r->from != from) return std::nullopt;
  auto p = wire::decode(buffer.first(std::min(r->length, buffer.size())));
  if (!p) return std::nullopt;
  return Heard{std::move(*p), r->arrival};
}

// Null both when the packet is no control message and when it is one of another kind, so callers
// can chain the tests.
template <class T>
const T* control_as(const wire::Packet& p) {
  const auto* c = std::get_if<wire::Control>(&p);
  return c ? std::get_if<T>(c) : nullptr;
}

// The state of one running session; every buffer is made before the loop starts.
class Loop {
 public:
  // Keeps references to the session and the hooks, so both must outlive the loop. The sender is
  // asked for two seconds of history, 96000 frames at 48 kHz, the same span to which tick() caps
  // the lead.
  Loop(Session& s, Hooks& hooks)
      : s_(s),
        hooks_(hooks),
        sender_(s.socket, s.clock_end, s.to_clock, s.number, 2 * std::uint64_t(s.rate)),
        batch_(wire::MAX_DATAGRAM),
        block_(std::size_t(s.period) * std::max<std::size_t>(s.to_clock, 1)),
        release_(encoded(wire::Control(wire::Release{s.number}))),
        last_heard_(audio::mono_ns()),
        block_frames_(s.block) {
    s_.pace.lead = s_.lead;
    long_silence_ = long_silence();
  }

  // Input comes before output in each pass, so that send_schedule() works from the newest tick the
  // socket held.
  End run() {
    if (hooks_.stop_requested()) return End::Stopped;
    for (;;) {
      // One reading of the clock serves the silence check and the wake-up: they are a few
      // instructions apart.
      const std::int64_t now = audio::mono_ns();
      if (now - last_heard_ > (long_silence_ ? LONG_SILENCE_NS : SILENCE_NS)) return End::Silent;
      // policy_block_ starts at 0, so the first pass promotes the thread; after that it happens
      // only when a tick brings another block size.
      if (block_frames_ != policy_block_) {
        policy_block_ = block_frames_;
        hooks_.promote(block_frames_, audio::make_realtime());
      }
      // With a target, the sleep has done the waiting and the receives below must not wait.
      // Without one, the first receive waits, up to the socket's time-out, which keeps the loop
      // from spinning.
      const bool wait_first = !wake_up(now);
      // All resend requests of one pass share this allowance: with a period of 480, at most 1920
      // frames are sent again before the regular blocks get their turn.
      budget_ = 4 * std::uint64_t(s_.pace.period);
      // Received in batches: one call takes every datagram already queued.
      for (std::size_t received = 0; received < RECEIVES_PER_PASS;) {
        const std::size_t want = std::min(net::Batch::SIZE, RECEIVES_PER_PASS - received);
        const bool waiting = received == 0 && wait_first;
        const auto n = net::recv_batch(s_.socket, batch_, want, waiting);
        if (!n) {
          if (waiting) net::pause_after(n.error());
          break;
        }
        for (std::size_t i = 0; i < *n; ++i) {
          const net::Received& r = batch_.at(i);
          // Datagrams skipped here still count towards RECEIVES_PER_PASS, so foreign traffic
          // cannot stretch a pass.
          if (r.from != s_.clock_end) continue;
          auto p = wire::decode(batch_.bytes(i));
          if (!p) continue;
          if (auto end = handle(*p, r.arrival)) return *end;
        }
        received += *n;
        if (*n < want) break;  // the queue is empty
      }
      if (auto end = send_schedule()) return *end;
      if (hooks_.stop_requested()) return End::Stopped;
    }
  }

  void release() { (void)aoip::sock::send_to(s_.socket, release_, s_.clock_end); }

 private:
  // True from a lead of 20 ms upwards: at 48 kHz, 960 frames give 960000 on both sides.
  // Multiplying out avoids the rounding of a division.
  bool long_silence() const { return s_.lead * 1000 >= std::uint64_t(s_.rate) * 20; }

  // Sleeps until the clock end is about to need the next block; whether there was a target.
  bool wake_up(std::int64_t now) {
    const auto& pace = s_.pace;
    if (!pace.locked() || !pace.cursor) return false;
    const std::uint64_t cursor = *pace.cursor;
    // The first test keeps cursor - lead from wrapping below zero. The second matches the
    // tick-based cap on upper in send_schedule(): a cursor beyond it cannot be sent before a newer
    // tick arrives, so the pass should wait for a datagram and not for the clock.
    if (cursor < s_.lead || cursor >= sat_add(sat_add(pace.highest, s_.lead), pace::tenth(s_.rate)))
      return false;
    // A block may go out once the clock reaches its position minus the lead: cursor 10000 with
    // lead 960 gives 9040. The added microsecond aims just past that moment.
    const std::int64_t target = pace.host_at(pace::clock_time(cursor - s_.lead, s_.rate)) + 1000;
    // Capped at 5 ms so that datagrams and stop requests are still looked at while the target is
    // far off. If the cap cuts the sleep short, send_schedule() finds nothing due and the next
    // pass sleeps again.
    if (now < target) audio::sleep_until_ns(std::min(target, now + WAKE_LIMIT_NS));
    return true;
  }

  // An empty result means carry on. Control messages of other kinds, such as a second grant after
  // a repeated claim, are ignored.
  std::optional<End> handle(const wire::Packet& p, std::int64_t arrival) {
    if (const auto* t = std::get_if<wire::Tick>(&p)) return tick(*t, arrival);
    if (const auto* a = std::get_if<wire::Audio>(&p)) {
      audio_in(*a);
      return std::nullopt;
    }
    if (const auto* r = control_as<wire::Resend>(p)) {
      resend(*r);
    } else if (const auto* l = control_as<wire::LossReport>(p)) {
      loss(*l);
    } else if (const auto* b = control_as<wire::Release>(p)) {
      if (b->session == s_.number) return End::Bye;
    }
    return std::nullopt;
  }

  std::optional<End> tick(const wire::Tick& t, std::int64_t arrival) {
    // The signed difference orders sequence numbers across the wrap: 0 after 0xFFFFFFFF gives 1
    // and is newer, while a duplicate gives 0 and is dropped. The limit on frames keeps a block
    // within block_, which was sized for the granted period.
    if (t.session != s_.number || std::int32_t(t.sequence - s_.tick_sequence) <= 0 || t.frames == 0 ||
        t.frames > s_.period)
      return std::nullopt;
    const bool accepted = s_.pace.tick(arrival, t.position, t.frames);
    if (s_.pace.rejects > MAX_REJECTS) return End::Broken;
    // Only an accepted tick renews last_heard_, so neither audio nor rejected ticks hold off the
    // silence limit. A rejected tick also leaves the lead, block size and sequence number as they
    // were.
    if (accepted) {
      s_.lead = std::min<std::uint64_t>(t.lead, 2 * std::uint64_t(s_.rate));
      s_.pace.lead = s_.lead;
      last_heard_ = arrival;
      long_silence_ = long_silence();
      block_frames_ = t.frames;
      s_.tick_sequence = t.sequence;
    }
    return std::nullopt;
  }

  void audio_in(const wire::Audio& a) {
    if (a.session != s_.number || a.channels != s_.from) return;
    // Until the first packet there is nothing to compare with, so a stream may begin anywhere.
    // With 1000 expected at 48 kHz, a packet at 1480 reports 480 skipped frames, one at 520 is
    // dropped, and one at 100000 is taken as a new start with no report.
    if (expected_) {
      const std::uint64_t e = *expected_;
      // A jump of more than a second is a restart of the stream, not a run of missing frames.
      const bool restart = (a.position > e ? a.position - e : e - a.position) > s_.rate;
      if (!restart && a.position < e) return;  // a duplicate or a late copy
      if (!restart && a.position > e) hooks_.skipped(a.position - e);
    }
    expected_ = sat_add(a.position, a.frames);
    if (a.flags & wire::FLAG_SILENT) {
      // The payload of a silent packet is not read; zeros are delivered for it in pieces of whole
      // frames that fit conversion_. With 8 channels a piece is 281 frames, or 2248 samples.
      std::fill(conversion_.begin(), conversion_.end(), 0.0f);
      const std::uint64_t piece = std::max<std::size_t>(CONVERSION_SAMPLES / a.channels, 1);
      for (std::uint64_t done = 0; done < a.frames;) {
        const std::uint64_t n = std::min<std::uint64_t>(piece, a.frames - done);
        hooks_.captured(a.position + done, std::span<const float>(conversion_).first(n * a.channels));
        done += n;
      }
      return;
    }
    const std::size_t samples = a.payload.size() / 4;                // at most 2240 in one 9000-byte datagram
    std::memcpy(conversion_.data(), a.payload.data(), samples * 4);  // little-endian host
    hooks_.captured(a.position, std::span<const float>(conversion_).first(samples));
  }

  // Answers from the sender's history within what is left of the pass's budget. An identical
  // request within 20 ms of an answered one is ignored. Only requests that led to frames being
  // sent are remembered, so one that found the budget spent can be served when it is repeated.
  void resend(const wire::Resend& r) {
    if (r.session != s_.number || !sent_) return;
    const std::int64_t now = audio::mono_ns();
    if (last_resend_ && last_resend_->first == r.first && last_resend_->end == r.end &&
        now - last_resend_at_ < RESEND_REPEAT_NS)
      return;
    const std::uint64_t n =
        sender_.resend(r.first, r.end, cursor_end_, s_.pace.period, s_.lead, budget_, s_.tick_sequence);
    budget_ -= std::min(n, budget_);
    if (n) {
      last_resend_ = r;
      last_resend_at_ = now;
    }
  }

  // The counters are running totals, so only their growth is reported: 10 followed by 14 adds 4,
  // and a 3 after that adds 3. They start from zero here, so the first report counts in full.
  void loss(const wire::LossReport& l) {
    if (l.session != s_.number) return;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < 2; ++i) {
      const std::uint32_t v = l.counters[i];
      sum += v >= losses_[i] ? v - losses_[i] : v;  // a smaller value is a restarted counter
      losses_[i] = v;
    }
    if (sum) hooks_.lost(sum);
  }

  // Sends blocks while the cursor is below upper, but at most BLOCKS_PER_PASS, so that catching up
  // does not keep the loop away from its socket. A cursor below lower is too late to be worth
  // sending.
  std::optional<End> send_schedule() {
    auto& pace = s_.pace;
    for (int blocks = 0; pace.cursor && blocks < BLOCKS_PER_PASS; ++blocks) {
      const std::uint64_t period = pace.period;
      const std::uint64_t tenth = pace::tenth(s_.rate);
      std::uint64_t lower, upper;
      // Once locked, the window follows the predicted clock, with the newest tick as a bound: if
      // ticks stop, upper stops rising and sending stops with it. Before that, the ticks alone set
      // the window.
      if (pace.locked()) {
        const std::uint64_t now_position = pace.position_at(audio::mono_ns());
        lower = std::min(now_position, sat_add(sat_sub(pace.highest, period), tenth));
        upper = std::min(sat_add(now_position, sat_add(s_.lead, 1)),
                         sat_add(sat_add(pace.highest, s_.lead), tenth));
      } else {
        lower = sat_sub(pace.highest, period);
        upper = sat_add(pace.highest, s_.lead);
      }
      std::uint64_t& cursor = *pace.cursor;
      if (!pace.aligned) {
        // Starts at the last grid position below upper, so the first block has nearly the full
        // lead and no run of older blocks precedes it. With a grid of multiples of 480 and upper
        // 10001, that is 10080 - 480 = 9600. The max keeps the cursor from moving back.
        cursor = std::max(cursor, sat_sub(pace.grid_at_or_after(upper), period));
        pace.aligned = true;
      }
      if (cursor < lower) {
        // Skips ahead to at most 20 ms past the clock, or by the whole lead if that is shorter. At
        // 48 kHz with the clock at 10000 and a lead of 2400, upper is 12401, behind is 10961, and
        // the grid search starts at 10960.
        const std::uint64_t behind =
            sat_add(sat_sub(upper, s_.lead), std::min<std::uint64_t>(s_.lead, s_.rate / 50));
        cursor = pace.grid_at_or_after(sat_sub(behind, 1));
      }
      if (cursor >= upper) break;
      const std::uint64_t start = cursor;
      const std::uint32_t frames = std::min<std::uint32_t>(pace.period, s_.period);
      cursor = sat_add(cursor, period);
      // A start before the end of the last block would give positions already sent a second,
      // different content, so the session ends. A gap, such as the skip above leaves, is reported
      // as lost.
      if (sent_) {
        if (start < cursor_end_) return End::Broken;
        if (start > cursor_end_) hooks_.lost(start - cursor_end_);
      }
      send_block(start, frames);
      cursor_end_ = start + frames;
      sent_ = true;
    }
    return std::nullopt;
  }

  void send_block(std::uint64_t start, std::uint32_t frames) {
    const std::size_t ch = sender_.channels();
    const auto block = std::span(block_).first(std::size_t(frames) * ch);
    std::fill(block.begin(), block.end(), 0.0f);
    hooks_.render(start, frames, block);
    // Silent blocks are recorded too: a gap would make the sender drop its older history, and a
    // resend has to find these zeros.
    sender_.record(start, block);
    const auto zero = [](std::span<const float> v) {
      return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
    };
    if (zero(block)) {
      // Without a payload, only the 16-bit frame count limits a packet, not the datagram size.
      for (std::uint64_t done = 0; done < frames;) {
        const std::uint64_t n = std::min<std::uint64_t>(0xFFFF, frames - done);
        sender_.packet(start + done, std::uint16_t(n), {}, wire::FLAG_SILENT, s_.tick_sequence);
        done += n;
      }
      return;
    }
    const std::size_t per = sender_.frames_per_datagram();
    for (std::size_t done = 0; done < frames;) {
      const std::size_t n = std::min<std::size_t>(per, frames - done);
      const auto piece = block.subspan(done * ch, n * ch);
      // Silence is tested again for each piece, so a block with sound in one part carries payload
      // for that part only.
      if (zero(piece))
        sender_.packet(start + done, std::uint16_t(n), {}, wire::FLAG_SILENT, s_.tick_sequence);
      else
        sender_.packet(start + done, std::uint16_t(n), piece, 0, s_.tick_sequence);
      done += n;
    }
  }

  Session& s_;
  Hooks& hooks_;
  history::Sender sender_;
  net::Batch batch_;
  std::vector<float> block_;
  std::array<float, CONVERSION_SAMPLES> conversion_{};
  std::vector<std::uint8_t> release_;
  std::int64_t last_heard_;
  bool long_silence_ = false;
  std::uint16_t block_frames_;
  std::uint16_t policy_block_ = 0;
  std::optional<std::uint64_t> expected_;
  bool sent_ = false;
  // End of the last block sent, valid once sent_ is set. It can fall short of the pace's cursor,
  // which advances by the pace's period even when the block was cut to the granted one.
  std::uint64_t cursor_end_ = 0;
  std::uint64_t budget_ = 0;
  std::optional<wire::Resend> last_resend_;
  std::int64_t last_resend_at_ = 0;
  std::array<std::uint32_t, 2> losses_{};
};

}  // namespace

std::string_view name(End e) {
  switch (e) {
    case End::Stopped:
      return "Stopped";
    case End::Bye:
      return "Bye";
    case End::Silent:
      return "Silent";
    case End::Broken:
      return "Broken";
  }
  return "Broken";
}

std::expected<Session, std::string> claim(Endpoint clock_end, std::string_view holder, std::uint32_t to_clock,
                                          std::uint32_t rate, std::uint32_t nonce,
                                          const std::atomic<bool>& stop) {
  if (rate < MIN_RATE || rate > MAX_RATE || to_clock < 1 || to_clock > wire::MAX_CHANNELS)
    return std::unexpected(fmt::format("unusable link: {} channels at {} Hz", to_clock, rate));
  auto socket = net::open(0);
  if (!socket) return std::unexpected(fmt::format("Brask Link socket: {}", socket.error().message()));
  if (auto t = aoip::sock::set_receive_timeout(*socket, RECEIVE_TIMEOUT_NS); !t)
    return std::unexpected(t.error().message());

  const auto claim_bytes = encoded(wire::Control(wire::Claim{nonce, wire::Name::from_text(holder)}));
  const auto release_bytes = encoded(wire::Control(wire::Release{nonce}));
  // A claim may have been granted even though the grant was lost or came late, so giving up
  // releases the nonce. A refusal returns without this, as there is no session to release.
  const auto fail_released = [&](std::string text) {
    (void)aoip::sock::send_to(*socket, release_bytes, clock_end);
    return std::unexpected(std::move(text));
  };
  std::vector<std::uint8_t> buffer(wire::MAX_DATAGRAM);
  const std::int64_t deadline = audio::mono_ns() + CLAIM_LIMIT_NS;
  std::optional<std::int64_t> claimed_at;
  std::optional<wire::Grant> grant;
  std::int64_t granted_at = 0;

  for (;;) {
    if (stop.load(std::memory_order_acquire)) return fail_released("stopped");
    const std::int64_t now = audio::mono_ns();
    if (!grant) {
      if (now >= deadline) return fail_released("no answer to the claim");
      // Repeats carry the same nonce, so an answer to any of them matches. A repeat falls due
      // after 250 ms but is sent only once the receive below returns.
      if (!claimed_at || now - *claimed_at >= CLAIM_REPEAT_NS) {
        (void)aoip::sock::send_to(*socket, claim_bytes, clock_end);
        claimed_at = now;
      }
    } else if (now - granted_at >= FIRST_TICK_LIMIT_NS) {
      return fail_released("the clock end sends no ticks");
    }
    auto heard = receive_from(*socket, buffer, clock_end, 0);
    if (!heard) continue;
    if (!grant) {
      if (const auto* r = control_as<wire::Refusal>(heard->packet); r && r->nonce == nonce)
        return std::unexpected(fmt::format("refused ({})", r->reason));
      if (const auto* g = control_as<wire::Grant>(heard->packet); g && g->nonce == nonce) {
        // Channels and rate must be exactly as asked; the period may be anything from 1 to
        // MAX_PERIOD.
        if (g->to_clock != to_clock || g->rate != rate || g->period == 0 || g->period > MAX_PERIOD)
          return fail_released(fmt::format("the clock end offered {} channels at {} Hz, period ≤ {}",
                                           g->to_clock, g->rate, g->period));
        grant = *g;
        granted_at = audio::mono_ns();
      }
      continue;
    }
    const auto* t = std::get_if<wire::Tick>(&heard->packet);
    // The nonce of the claim doubles as the session number. The last test keeps position + frames
    // from overflowing.
    if (!t || t->session != nonce || t->frames == 0 || t->frames > grant->period ||
        t->position > U64_MAX - t->frames)
      continue;
    // The socket now belongs to the Session. This tick's sequence number seeds the check in
    // Loop::tick(), so a late copy of the same tick is dropped there.
    Session s{pace::Pace(rate),
              clock_end,
              std::move(*socket),
              nonce,
              rate,
              t->sequence,
              std::min<std::uint64_t>(t->lead, 2 * std::uint64_t(rate)),
              grant->period,
              t->frames,
              std::uint8_t(to_clock),
              grant->from};
    s.pace.lead = s.lead;
    s.pace.tick(heard->arrival, t->position, t->frames);
    return s;
  }
}

End run(Session session, Hooks& hooks) {
  // Tied to the clock end, the socket drops other senders' datagrams in the kernel and sends
  // each block without a route lookup; untied (should this fail), both happen per datagram.
  (void)aoip::sock::connect(session.socket, session.clock_end);
  // Must follow the connect: history::Sender looks up the socket's peer in its constructor to
  // choose how it sends.
  Loop loop(session, hooks);
  const End end = loop.run();
  if (end != End::Bye) loop.release();
  return end;
}

}  // namespace brasklink::follower
