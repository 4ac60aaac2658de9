#pragma once
// A Brisel link device for tests, in process on loopback: it announces itself by beacons,
// answers claims as scripted, ticks its frame clock with clock_nanosleep (with a settable
// rate error and jitter) and sends back what the follower sent it, delayed by a known
// number of frames. Faults can be scripted or triggered.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "aoip/sock.hpp"
#include "brasklink/wire.hpp"

namespace test_support {

struct ClockEndScript {
  std::uint32_t rate = 48000;
  std::uint8_t inputs = 2;   // channels it takes from a follower (the grant's to_clock)
  std::uint8_t outputs = 2;  // channels it sends back; channel c carries input c mod inputs
  std::uint16_t period = 48;
  std::uint32_t lead = 480;
  double ppm = 0;                // how much faster than the host's its clock runs
  std::int64_t jitter_ns = 0;    // each tick leaves up to this much late
  std::uint64_t loop_delay = 0;  // frames from what it takes to what it sends back

  std::uint16_t beacon_port = 0;  // the listener's port; 0 sends no beacons
  std::array<std::uint8_t, 16> id{1};
  std::string name = "Fake Brisel";
  std::uint8_t role = 2;
  std::uint8_t beacon_flags = 1;

  bool ignore_claims = false;
  std::optional<std::uint8_t> refuse;         // answer a claim with this reason
  std::optional<std::uint16_t> grant_period;  // grant this period instead of `period`
  bool tick_other_session = false;            // ticks carry a session number nobody claimed
  std::uint64_t jump_after = 0;               // from this tick on (0: never) its clock jumps
  std::uint64_t jump_frames = 0;              // by this many frames
  bool long_ticks = false;  // every other tick also goes out claiming one frame more than the period

  std::uint32_t drop_every = 0;  // drop every n-th audio datagram it sends
  bool duplicate = false;        // send each audio datagram twice, the second marked a copy
  bool reorder = false;          // send audio datagrams in swapped pairs
  std::uint32_t lose_every = 0;  // ignore every n-th audio datagram received and ask for it again
};

struct ClockEndStats {
  std::uint64_t claims = 0;
  std::int64_t shortest_claim_gap_ns = 0;  // between the kernel's arrival stamps; 0 below two claims
  std::uint64_t releases = 0;  // Release datagrams received
  std::uint64_t blocks = 0;    // audio datagrams received (first copies)
  std::uint64_t on_time = 0;   // of those, arrived before the clock reached their position
  std::uint64_t copies = 0;    // audio datagrams received marked as copies
  std::uint64_t resends_asked = 0;
  std::uint64_t resends_served = 0;  // asked-for datagrams that then arrived before their deadline
  std::uint64_t missing = 0;         // frames looped back without having been received
  std::uint64_t looped = 0;          // frames looped back that had been received
  std::uint64_t ticks = 0;
};

class FakeClockEnd {
 public:
  explicit FakeClockEnd(ClockEndScript script);
  ~FakeClockEnd();
  FakeClockEnd(const FakeClockEnd&) = delete;
  FakeClockEnd& operator=(const FakeClockEnd&) = delete;

  // Where it takes claims: 127.0.0.1 and its own port.
  aoip::sock::Endpoint endpoint() const;

  // Sends Release for the running session and stops its clock.
  void release();
  // Stops sending ticks and audio.
  void fall_silent();
  // Sends a LossReport with these cumulative counters.
  void report_loss(std::uint32_t first, std::uint32_t second);
  // Asks the follower to send [first, end) again.
  void ask_resend(std::uint64_t first, std::uint64_t end);

  ClockEndStats stats() const;
  bool in_session() const;

 private:
  void receive_loop(std::stop_token stop);
  void tick_loop(std::stop_token stop);
  void beacon_loop(std::stop_token stop);
  void on_audio(const brasklink::wire::Audio& a, std::int64_t arrival);
  void send_audio(std::uint64_t position, std::uint16_t frames);
  void send_datagram(std::vector<std::uint8_t> bytes);
  std::int64_t host_time_of(std::uint64_t position) const;  // on the running session's clock
  void send_control(const brasklink::wire::Control& c);

  ClockEndScript script_;
  aoip::sock::Socket socket_;

  mutable std::mutex lock_;  // everything below
  std::optional<std::uint32_t> session_;
  aoip::sock::Endpoint follower_;
  std::int64_t start_ = 0;  // host time of position 0
  std::uint64_t generation_ = 0;
  std::vector<float> ring_;
  std::vector<std::uint64_t> tags_;  // the position each ring frame holds, or none (all ones)
  std::uint64_t received_audio_ = 0;
  std::uint64_t sent_audio_ = 0;
  std::optional<std::vector<std::uint8_t>> held_;  // the first of a pair to swap
  std::vector<std::uint64_t> asked_;               // first positions asked for again, not yet served
  std::optional<std::uint64_t> first_heard_;       // the first position the follower sent
  ClockEndStats stats_;
  std::int64_t last_claim_ = 0;
  std::atomic<bool> silent_{false};

  std::jthread receiver_;
  std::jthread ticker_;
  std::jthread beacons_;
};

}  // namespace test_support
