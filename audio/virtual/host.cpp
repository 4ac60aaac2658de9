/*
 * Simulates audio devices in software, with each started stream run by its own thread on the
 * monotonic clock. The host, its devices and their streams share one Core, which holds the device
 * list, the injected faults, the started streams and the Air. An output mixes its blocks into the
 * Air if it claimed it at start; inputs compute what they hear from there through a Room. Host
 * calls from other threads only leave errors and jumps in a stream's atomics, and its thread picks
 * them up at the next block.
 */
#include "audio/virtual/host.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "audio/sample.hpp"
#include "audio/thread.hpp"
#include "audio/virtual/air.hpp"
#include "audio/virtual/room.hpp"
#include "audio/virtual/script.hpp"

namespace audio::virt {

class VStream;

// State shared by the host, its devices and streams, kept alive by whichever goes last. `m` guards
// the members declared after it; the ones before it are constant, atomic or, like the Air,
// synchronised by themselves.
struct Core {
  explicit Core(Settings s) : settings(std::move(s)), epoch(mono_ns()) {}

  const Settings settings;
  const std::int64_t epoch;
  Air air;
  // Input blocks that stopped waiting for a late output and heard its silence instead.
  std::atomic<std::uint64_t> unplayed{0};

  std::mutex m;
  std::vector<DeviceSpec> specs;
  std::optional<std::string> default_in, default_out;
  // One slot for each Operation, indexed by its value; a newer fault replaces one not yet taken.
  std::array<std::optional<ErrorKind>, 4> faults;
  // Not owned. A stream enters in start() and leaves in its destructor, both under `m`, so the
  // pointers are valid while `m` is held.
  std::vector<VStream*> streams;

  // Seconds of device time at a moment of the monotonic clock.
  double device_seconds(std::int64_t mono) const { return double(mono - epoch) * 1e-9 * settings.speed; }

  // Hands out an injected fault once: the slot is cleared, so the next call of that operation goes
  // through. Locks `m`, so the caller must not hold it.
  std::optional<Error> take_fault(Operation op) {
    std::lock_guard lock(m);
    auto& f = faults[int(op)];
    if (!f) return std::nullopt;
    Error e{*f, {}};
    f.reset();
    return e;
  }

  // Gives a copy, since the list may change as soon as the lock is dropped.
  std::optional<DeviceSpec> spec(std::string_view uid) {
    std::lock_guard lock(m);
    for (auto& s : specs)
      if (s.uid == uid) return s;
    return std::nullopt;
  }
};

namespace {

// An input that is ahead of the output under load waits for it this long at most, looking
// again every `output_poll_ns`.
constexpr std::int64_t output_patience_ns = 250'000'000;
constexpr std::int64_t output_poll_ns = 100'000;

// FNV-1a over the uid's bytes: the same uid gives the same value on each run, which std::hash does
// not promise.
std::uint32_t uid_seed(std::string_view uid) {
  std::uint32_t h = 2166136261u;
  for (char c : uid) h = (h ^ std::uint8_t(c)) * 16777619u;
  return h;
}

}  // namespace

// One stream of a virtual device: a thread paced by the clock that calls the data
// callback once per block, and couples the stream to the room's air.
class VStream final : public Stream {
 public:
  // Buffers are sized here, so the stream's thread need not allocate them: 480 frames of 2
  // channels in I16 take 480 × 2 × 2 = 1920 bytes. `block_` must be declared before `buffer_`,
  // which is computed from it.
  VStream(std::shared_ptr<Core> core, DeviceSpec spec, Direction dir, StreamConfig cfg, InputCallback in,
          OutputCallback out, ErrorCallback err)
      : core_(std::move(core)),
        spec_(std::move(spec)),
        dir_(dir),
        cfg_(cfg),
        in_(std::move(in)),
        out_(std::move(out)),
        err_(std::move(err)),
        block_(cfg.buffer_frames ? cfg.buffer_frames : core_->settings.block),
        buffer_(std::size_t(block_) * cfg.channels * sample_bytes(cfg.format)),
        frame_(cfg.channels) {
    if (dir == Direction::Input) {
      // A stream opened with too few channels has no reference: with ref_channel 2, channels 0 and
      // 1 leave it out, and ref is -1.
      int ref = spec_.ref_channel < cfg.channels ? spec_.ref_channel : -1;
      room_.emplace(core_->settings, cfg.rate, cfg.channels, ref, core_->settings.seed ^ uid_seed(spec_.uid));
    }
  }

  // The thread is joined first, as it uses the members and callbacks about to go. Leaving the list
  // under the lock keeps the host from reaching a destroyed stream.
  ~VStream() override {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (heard_.exchange(false)) core_->air.release();
    std::lock_guard lock(core_->m);
    std::erase(core_->streams, this);
  }

  std::expected<void, Error> start() override {
    // A second start does nothing. This also holds after the thread has ended on an error, since
    // it stays joinable until the destructor.
    if (thread_.joinable()) return {};
    if (auto f = core_->take_fault(Operation::Start)) return std::unexpected(*f);
    // Taken only after take_fault(), which locks the same non-recursive mutex.
    std::lock_guard lock(core_->m);
    if (std::none_of(core_->specs.begin(), core_->specs.end(), [&](auto& s) { return s.uid == spec_.uid; }))
      return std::unexpected(Error{ErrorKind::DeviceNotAvailable, {}});
    // Done under the same lock as the check above, so a removal either makes the start fail or
    // finds this stream and raises its error.
    core_->streams.push_back(this);
    // Timed from the call, not from when the thread gets going, so streams started
    // in turn are placed in turn on the device's clock.
    t0_ = mono_ns();
    // Half a second of device time after the epoch, a 48000 Hz stream starts at frame 24000.
    at0_ = std::llround(core_->device_seconds(t0_) * cfg_.rate);
    // The first output to play is what the room hears; inputs wait for what it has yet to write.
    if (dir_ == Direction::Output) heard_ = core_->air.claim(cfg_.rate, at0_);
    // Started last, because the thread reads `t0_`, `at0_` and `heard_` without a lock.
    thread_ = std::thread([this] { dir_ == Direction::Input ? run_input() : run_output(); });
    return {};
  }

  const std::string& uid() const { return spec_.uid; }
  // Stored plus one so that 0 can mean nothing pending, as the first kind has value 0. A later
  // error replaces one not yet delivered.
  void raise(ErrorKind k) { pending_.store(int(k) + 1); }
  // Jumps add up until the input's next block takes their sum.
  void jump(std::int64_t frames) { jump_.fetch_add(frames); }

 private:
  // Time from the start to the beginning of block k, worked out afresh from k so that rounding
  // does not pile up. With 480 frames at 48000 Hz and speed 2, block 3 begins at 15 ms.
  std::int64_t block_ns(std::int64_t k) const {
    return std::int64_t(double(k) * block_ * 1e9 / (double(cfg_.rate) * core_->settings.speed));
  }

  // Delivers a pending injected error; false when the stream must stop.
  bool deliver_error() {
    int p = pending_.exchange(0);
    if (p == 0) return true;
    auto kind = ErrorKind(p - 1);
    if (err_) err_(Error{kind, {}});
    return is_survivable(kind);
  }

  void run_output() {
    name_thread("kv-virtual-out");
    const auto t0 = t0_;
    std::int64_t at = at0_;
    // Settled in start(). An output that did not get the Air still calls its callback on time, but
    // its samples go nowhere.
    const bool heard = heard_.load();
    const std::size_t samples = std::size_t(block_) * cfg_.channels;
    const std::size_t ch = cfg_.channels;
    for (std::int64_t k = 0; !stop_.load(std::memory_order_relaxed); ++k) {
      if (!deliver_error()) break;
      out_(buffer_.data(), samples);
      if (heard) {
        // The format is resolved once per block, leaving the loops inside free of that choice.
        sample::dispatch(cfg_.format, [&]<SampleFormat F>() {
          const auto bytes = sample_bytes(F);
          const std::byte* p = buffer_.data();
          for (std::uint32_t f = 0; f < block_; ++f) {
            // The room hears all channels as one sum, without limiting: 0.75 and 0.5 give 1.25.
            float sum = 0;
            for (std::size_t c = 0; c < ch; ++c, p += bytes) sum += sample::read<F>(p);
            core_->air.write(at + f, sum);
          }
        });
        // Must follow the writes: its release store makes the samples visible to an input that
        // reads the new end.
        core_->air.publish(at + block_);
      }
      at += block_;
      // The deadline counts from the start, so a late block is followed by shorter sleeps until
      // the stream has caught up.
      sleep_until_ns(t0 + block_ns(k + 1));
    }
    // A stream that stopped playing leaves the room silent, not waited for.
    if (heard_.exchange(false)) core_->air.release();
  }

  // Renders and delivers one block at a time, each at the moment its last frame would have been
  // captured. Positions are fractional frames on the Air's timeline, moved by latency, drift and
  // jumps.
  void run_input() {
    name_thread("kv-virtual-in");
    const auto t0 = t0_;
    double start = double(at0_) - core_->settings.latency;
    // At 100 ppm the step is 1.0001, so after 10000 frames the input has moved one frame further
    // than its count.
    const double step = 1.0 + core_->settings.drift_ppm * 1e-6;
    const std::size_t samples = std::size_t(block_) * cfg_.channels;
    std::int64_t j = 0;
    for (std::int64_t k = 0;; ++k) {
      sleep_until_ns(t0 + block_ns(k + 1));
      if (stop_.load(std::memory_order_relaxed)) break;
      if (!deliver_error()) break;
      // Moves the origin, not `j`, so the jump lasts for all later blocks.
      start += double(jump_.exchange(0));
      // Under load the output may lag: wait, briefly, until it has played what we hear.
      const double reach = Room::reach(start + double(j + block_) * step);
      // False when no output plays at this input's rate, so a silent room or another rate costs no
      // waiting; a stop ends the wait as well.
      const auto behind = [&] {
        return core_->air.playing(cfg_.rate) && double(core_->air.written()) < reach &&
               !stop_.load(std::memory_order_relaxed);
      };
      for (auto since = mono_ns(); behind() && mono_ns() - since < output_patience_ns;)
        sleep_until_ns(mono_ns() + output_poll_ns);
      // Counted once per block, which is still delivered: Air::read gives silence for frames not
      // yet written.
      if (behind()) core_->unplayed.fetch_add(1);
      sample::dispatch(cfg_.format, [&]<SampleFormat F>() {
        const auto bytes = sample_bytes(F);
        std::byte* p = buffer_.data();
        for (std::uint32_t f = 0; f < block_; ++f, ++j) {
          // The position comes from the running count rather than repeated adding, so a long
          // stream gathers no rounding error.
          room_->frame(core_->air, start + double(j) * step, frame_.data());
          for (float v : frame_) {
            sample::write<F>(p, v);
            p += bytes;
          }
        }
      });
      in_(buffer_.data(), samples);
    }
  }

  std::shared_ptr<Core> core_;
  DeviceSpec spec_;
  Direction dir_;
  StreamConfig cfg_;
  InputCallback in_;
  OutputCallback out_;
  ErrorCallback err_;
  std::uint32_t block_;
  std::vector<std::byte> buffer_;
  std::vector<float> frame_;
  // Made for inputs only; run_output() does not use it.
  std::optional<Room> room_;
  std::atomic<bool> stop_{false};
  std::atomic<int> pending_{0};
  std::atomic<std::int64_t> jump_{0};  // frames the input moves on at its next block
  std::int64_t t0_ = 0;
  std::int64_t at0_ = 0;  // the first frame on the device's clock
  // True while this stream holds the Air. Thread and destructor both clear it by exchange, so it
  // is released once and never taken from a later owner.
  std::atomic<bool> heard_{false};
  std::thread thread_;
};

namespace {

// A handle with its own copy of the spec. It outlives the device's removal, which check() notices
// by asking the Core.
class VDevice final : public Device {
 public:
  VDevice(std::shared_ptr<Core> core, DeviceSpec spec) : core_(std::move(core)), spec_(std::move(spec)) {}

  std::optional<std::string> uid() const override { return spec_.uid; }
  std::expected<Description, Error> description() const override {
    return Description{spec_.name, spec_.detail};
  }
  bool supports(Direction d) const override { return channels(d) > 0; }

  std::expected<std::vector<ConfigRange>, Error> supported_configs(Direction d) const override {
    if (auto f = core_->take_fault(Operation::Configs)) return std::unexpected(*f);
    std::vector<ConfigRange> out;
    // A direction the device lacks gives an empty list, not an error.
    if (!supports(d)) return out;
    const auto& s = core_->settings;
    for (auto f : s.formats) out.push_back({channels(d), s.min_rate, s.max_rate, {min_block, max_block}, f});
    return out;
  }

  std::expected<StreamConfig, Error> default_config(Direction d) const override {
    if (!supports(d)) return std::unexpected(Error{ErrorKind::UnsupportedConfig, {}});
    const auto& s = core_->settings;
    // 48000 is moved into the allowed range: with a maximum of 44100 it becomes 44100. The buffer
    // size of 0 lets the stream take the block size from the settings.
    return StreamConfig{channels(d), std::clamp<std::uint32_t>(48000, s.min_rate, s.max_rate),
                        s.formats.front(), 0};
  }

  std::expected<StreamPtr, Error> build_input(const StreamConfig& c, InputCallback data,
                                              ErrorCallback error) override {
    if (auto e = check(Direction::Input, c)) return std::unexpected(*e);
    return std::make_unique<VStream>(core_, spec_, Direction::Input, c, std::move(data), nullptr,
                                     std::move(error));
  }

  std::expected<StreamPtr, Error> build_output(const StreamConfig& c, OutputCallback data,
                                               ErrorCallback error) override {
    if (auto e = check(Direction::Output, c)) return std::unexpected(*e);
    return std::make_unique<VStream>(core_, spec_, Direction::Output, c, nullptr, std::move(data),
                                     std::move(error));
  }

 private:
  std::uint16_t channels(Direction d) const {
    return d == Direction::Input ? spec_.in_channels : spec_.out_channels;
  }

  // An injected fault comes first and is used up even if the configuration would have been refused
  // anyway.
  std::optional<Error> check(Direction d, const StreamConfig& c) const {
    if (auto f = core_->take_fault(Operation::Build)) return f;
    if (!core_->spec(spec_.uid)) return Error{ErrorKind::DeviceNotAvailable, {}};
    const auto& s = core_->settings;
    // DSD is refused even if listed in the settings, because sample::dispatch has no conversion
    // for it. A buffer size of 0 passes and means the default block.
    bool ok = c.channels >= 1 && c.channels <= channels(d) && c.rate >= s.min_rate && c.rate <= s.max_rate &&
              std::find(s.formats.begin(), s.formats.end(), c.format) != s.formats.end() &&
              is_pcm(c.format) && c.buffer_frames <= max_block;
    if (!ok) return Error{ErrorKind::UnsupportedConfig, {}};
    return std::nullopt;
  }

  std::shared_ptr<Core> core_;
  DeviceSpec spec_;
};

}  // namespace

DeviceSpec room_device(const Settings& s) {
  return {"room",        "Virtual Room", "Simulated room with a reference wire",
          s.in_channels, s.out_channels, s.ref_channel};
}

// One input, no outputs, and -1 for no reference channel.
DeviceSpec mic_device() { return {"mic", "Virtual Measurement Mic", std::nullopt, 1, 0, -1}; }

VirtualHost::VirtualHost(Settings s) : core_(std::make_shared<Core>(std::move(s))) {
  // Reads the settings from the Core, since `s` has been moved from.
  core_->specs = {room_device(core_->settings), mic_device()};
  core_->default_in = core_->default_out = "room";
  // Runs the `events` setting in device time.
  if (auto events = parse_events(core_->settings.events); events && !events->empty())
    script_ = std::make_unique<ScriptRunner>(std::move(*events), core_->epoch, core_->settings.speed,
                                             [this](const Event& e) { run(e); });
}

VirtualHost::~VirtualHost() = default;

const Settings& VirtualHost::settings() const { return core_->settings; }

std::uint64_t VirtualHost::unplayed_blocks() const { return core_->unplayed.load(); }

std::expected<std::vector<DevicePtr>, Error> VirtualHost::devices() {
  if (auto f = core_->take_fault(Operation::Enumerate)) return std::unexpected(*f);
  std::lock_guard lock(core_->m);
  std::vector<DevicePtr> out;
  for (auto& s : core_->specs) out.push_back(std::make_shared<VDevice>(core_, s));
  return out;
}

std::optional<std::string> VirtualHost::default_uid(Direction d) {
  std::lock_guard lock(core_->m);
  return d == Direction::Input ? core_->default_in : core_->default_out;
}

// A device with the same uid is replaced and goes to the end of the list. Streams already built
// keep their copy of the old spec.
void VirtualHost::add_device(DeviceSpec spec) {
  std::lock_guard lock(core_->m);
  std::erase_if(core_->specs, [&](auto& s) { return s.uid == spec.uid; });
  core_->specs.push_back(std::move(spec));
}

// False when no device has this uid. Its started streams are only flagged here; each reports the
// error on its own thread at its next block and then ends, as this kind is not survivable.
bool VirtualHost::remove_device(std::string_view uid) {
  std::lock_guard lock(core_->m);
  if (!std::erase_if(core_->specs, [&](auto& s) { return s.uid == uid; })) return false;
  for (auto* s : core_->streams)
    if (s->uid() == uid) s->raise(ErrorKind::DeviceNotAvailable);
  return true;
}

// The uid is not checked against the list, so a default may name a device that is absent.
void VirtualHost::set_default(Direction d, std::optional<std::string> uid) {
  std::lock_guard lock(core_->m);
  (d == Direction::Input ? core_->default_in : core_->default_out) = std::move(uid);
}

void VirtualHost::fail_next(Operation op, ErrorKind kind) {
  std::lock_guard lock(core_->m);
  core_->faults[int(op)] = kind;
}

// Reaches started streams only. After a survivable kind such as Xrun the stream goes on; any other
// ends its thread.
void VirtualHost::inject(std::string_view uid, ErrorKind kind) {
  std::lock_guard lock(core_->m);
  for (auto* s : core_->streams)
    if (s->uid() == uid) s->raise(kind);
}

void VirtualHost::shift(std::string_view uid, std::int64_t frames) {
  std::lock_guard lock(core_->m);
  for (auto* s : core_->streams)
    if (s->uid() == uid) s->jump(frames);
}

// Carries out one scripted event through the same methods a caller would use. They lock `m`
// themselves, so it must not be held here.
void VirtualHost::run(const Event& e) {
  switch (e.verb) {
    case Event::Verb::Add: {
      // The two built-in devices come back as they were, with the channels asked for.
      DeviceSpec spec = e.uid == "room"  ? room_device(settings())
                        : e.uid == "mic" ? mic_device()
                                         : DeviceSpec{e.uid, e.uid, std::nullopt, 0, 0, -1};
      // The event's channel counts replace those of the spec, for the built-in devices too; name,
      // detail and reference channel stay.
      spec.in_channels = e.in_channels;
      spec.out_channels = e.out_channels;
      add_device(std::move(spec));
      break;
    }
    case Event::Verb::Remove:
      remove_device(e.uid);
      break;
    case Event::Verb::Error:
      inject(e.uid, e.kind);
      break;
    case Event::Verb::Fail:
      fail_next(Operation(e.operation), e.kind);
      break;
    case Event::Verb::Shift:
      shift(e.uid, e.frames);
      break;
    case Event::Verb::DefaultInput:
    case Event::Verb::DefaultOutput:
      // An event without a uid clears the default for that direction.
      set_default(e.verb == Event::Verb::DefaultInput ? Direction::Input : Direction::Output,
                  e.uid.empty() ? std::nullopt : std::optional(e.uid));
      break;
  }
}

}  // namespace audio::virt
