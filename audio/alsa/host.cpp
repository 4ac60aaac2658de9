/*
 * Implements the host, device and stream interfaces on ALSA PCMs. AlsaHost lists the named PCMs,
 * probes them by opening them, and caches what the successful probes found. The AlsaDevice it
 * returns carries those ranges and opens a handle of its own when a stream is built. An AlsaStream
 * then owns that handle and does its reads or writes on one thread, which start creates and the
 * destructor stops. Handles are opened nonblocking, so the thread waits in snd_pcm_wait and can
 * look at its stop flag in between.
 */
#include "audio/alsa/host.hpp"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <map>
#include <mutex>
#include <thread>

#include "audio/thread.hpp"

namespace audio::alsa {
namespace {

// How long a stream thread waits for the device before it looks at its stop flag again.
constexpr int wait_ms = 100;
// Between attempts to resume a suspended device.
constexpr auto resume_retry = std::chrono::milliseconds(10);
// Frames per callback when the caller leaves the buffer size to the layer, and periods in
// the device's ring buffer.
constexpr snd_pcm_uframes_t default_period = 512;
// With the default period, build asks for 512 * 4 = 2048 frames, about 43 ms at 48000 Hz.
constexpr snd_pcm_uframes_t periods_per_buffer = 4;

// Keeps ALSA's own diagnostics off standard error; failures reach callers as errors.
void quiet(const char*, int, const char*, int, const char*, ...) {}

// Takes ALSA's negative return codes, so -EBUSY matches the EBUSY case. The message stays empty
// for the classified kinds; only the default branch adds ALSA's own text.
Error error_of(int err) {
  switch (-err) {
    case EBUSY:
    case EAGAIN:
      return {ErrorKind::DeviceBusy, {}};
    case ENODEV:
    case ENOENT:
    case ENXIO:
      return {ErrorKind::DeviceNotAvailable, {}};
    case EACCES:
    case EPERM:
      return {ErrorKind::PermissionDenied, {}};
    case EINVAL:
      return {ErrorKind::UnsupportedConfig, {}};
    case ENOMEM:
    case EMFILE:
    case ENFILE:
      return {ErrorKind::ResourceLimit, {}};
    case EPIPE:
      return {ErrorKind::Xrun, {}};
    case ENOSYS:
      return {ErrorKind::UnsupportedOperation, {}};
    default:
      return {ErrorKind::BackendError, std::string("ALSA: ") + snd_strerror(err)};
  }
}

struct FormatPair {
  SampleFormat ours;
  snd_pcm_format_t alsa;
};

// In order of preference for a default configuration.
constexpr FormatPair format_pairs[] = {
    {SampleFormat::F32, SND_PCM_FORMAT_FLOAT},
    {SampleFormat::I32, SND_PCM_FORMAT_S32},
    {SampleFormat::I24, SND_PCM_FORMAT_S24},
    {SampleFormat::I16, SND_PCM_FORMAT_S16},
    {SampleFormat::F64, SND_PCM_FORMAT_FLOAT64},
    {SampleFormat::U32, SND_PCM_FORMAT_U32},
    {SampleFormat::U24, SND_PCM_FORMAT_U24},
    {SampleFormat::U16, SND_PCM_FORMAT_U16},
    {SampleFormat::I8, SND_PCM_FORMAT_S8},
    {SampleFormat::U8, SND_PCM_FORMAT_U8},
    {SampleFormat::DsdU8, SND_PCM_FORMAT_DSD_U8},
    {SampleFormat::DsdU16, SND_PCM_FORMAT_DSD_U16_LE},
    {SampleFormat::DsdU32, SND_PCM_FORMAT_DSD_U32_LE},
};

// None for a format without a row, such as I64 or U64, which build then refuses.
std::optional<snd_pcm_format_t> alsa_format(SampleFormat f) {
  for (auto p : format_pairs)
    if (p.ours == f) return p.alsa;
  return std::nullopt;
}

snd_pcm_stream_t stream_of(Direction d) {
  return d == Direction::Input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

// Owns a parameter space for one scope, so the early error returns in probe and build free it.
struct HwParams {
  snd_pcm_hw_params_t* p = nullptr;
  HwParams() { snd_pcm_hw_params_malloc(&p); }
  ~HwParams() { snd_pcm_hw_params_free(p); }
};

// Closes the handle at the end of the scope unless it was set to null, which is how build passes
// it on to a stream.
struct Pcm {
  snd_pcm_t* pcm = nullptr;
  ~Pcm() {
    if (pcm) snd_pcm_close(pcm);
  }
};

// Reads what a PCM offers in one direction; an error when it cannot be opened.
std::expected<std::vector<ConfigRange>, Error> probe(const std::string& name, Direction d) {
  Pcm h;
  // Nonblocking, so a device held by someone else gives an error at once instead of holding up the
  // listing.
  if (int e = snd_pcm_open(&h.pcm, name.c_str(), stream_of(d), SND_PCM_NONBLOCK); e < 0)
    return std::unexpected(error_of(e));
  HwParams hw;
  // Fills hw with everything the PCM can do. The calls below only read the limits of that space;
  // no configuration is installed.
  if (int e = snd_pcm_hw_params_any(h.pcm, hw.p); e < 0) return std::unexpected(error_of(e));
  unsigned cmin = 0, cmax = 0, rmin = 0, rmax = 0;
  snd_pcm_uframes_t bmin = 0, bmax = 0;
  int dir = 0;
  snd_pcm_hw_params_get_channels_min(hw.p, &cmin);
  snd_pcm_hw_params_get_channels_max(hw.p, &cmax);
  snd_pcm_hw_params_get_rate_min(hw.p, &rmin, &dir);
  snd_pcm_hw_params_get_rate_max(hw.p, &rmax, &dir);
  snd_pcm_hw_params_get_period_size_min(hw.p, &bmin, &dir);
  snd_pcm_hw_params_get_period_size_max(hw.p, &bmax, &dir);
  cmin = std::max(cmin, 1u);
  // One entry is added per channel count and format, so this cap keeps a PCM that claims a huge
  // maximum to at most 32 entries per format.
  cmax = std::min(cmax, 32u);
  // ALSA's frame counts can be wider than 32 bits; clipping keeps a large limit large where a
  // plain cast would wrap it.
  BufferRange buffer{std::uint32_t(std::min<snd_pcm_uframes_t>(bmin, UINT32_MAX)),
                     std::uint32_t(std::min<snd_pcm_uframes_t>(bmax, UINT32_MAX))};
  std::vector<ConfigRange> out;
  // Entries come out by format preference, then by rising channel count, and default_config relies
  // on the format order. Rates and buffer sizes are the limits of the whole space, not narrowed
  // for each combination, so build has the final word.
  for (auto fp : format_pairs) {
    if (snd_pcm_hw_params_test_format(h.pcm, hw.p, fp.alsa) != 0) continue;
    for (unsigned c = cmin; c <= cmax; ++c) out.push_back({std::uint16_t(c), rmin, rmax, buffer, fp.ours});
  }
  return out;
}

// One open PCM and the thread that serves it. The handle arrives already configured, and the
// callbacks run on that thread.
class AlsaStream final : public Stream {
 public:
  AlsaStream(snd_pcm_t* pcm, Direction d, StreamConfig cfg, std::uint32_t period, InputCallback in,
             OutputCallback out, ErrorCallback err)
      : pcm_(pcm),
        dir_(d),
        cfg_(cfg),
        period_(period),
        in_(std::move(in)),
        out_(std::move(out)),
        err_(std::move(err)),
        buffer_(std::size_t(period) * cfg.channels * sample_bytes(cfg.format)) {}

  // The join must come before the close, since run uses the handle until it returns. A device wait
  // lasts at most 100 ms before the flag is read again. The stream must not be destroyed from one
  // of its own callbacks, because the thread would then join itself.
  ~AlsaStream() override {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    snd_pcm_close(pcm_);
  }

  std::expected<void, Error> start() override {
    // A thread stays joinable until it is joined, so a second call changes nothing.
    if (thread_.joinable()) return {};
    // Preparing here rather than on the thread lets a failure go back to the caller instead of to
    // the error callback.
    if (int e = snd_pcm_prepare(pcm_); e < 0) return std::unexpected(error_of(e));
    thread_ = std::thread([this] { run(); });
    return {};
  }

 private:
  void report(const Error& e) {
    // The caller may pass no error callback, and calling an empty std::function throws.
    if (err_) err_(e);
  }

  // 24-bit words from the hardware may leave the top byte unset.
  void widen_24(std::size_t samples) {
    auto* w = reinterpret_cast<std::uint32_t*>(buffer_.data());
    // The shift up and the arithmetic shift back copy bit 23 into the top byte: 0x00FFFFFF becomes
    // 0xFFFFFF00, then 0xFFFFFFFF, which is -1. U24 has no sign, so there the top byte is just
    // cleared.
    if (cfg_.format == SampleFormat::I24)
      for (std::size_t i = 0; i < samples; ++i) w[i] = std::uint32_t(std::int32_t(w[i] << 8) >> 8);
    else if (cfg_.format == SampleFormat::U24)
      for (std::size_t i = 0; i < samples; ++i) w[i] &= 0xFFFFFF;
  }

  // Recovers from an xrun or a suspend; false when the stream is gone.
  bool recover(int e) {
    if (e == -EPIPE) {
      report({ErrorKind::Xrun, {}});
      // After an xrun the PCM refuses transfers until it is prepared again.
      return snd_pcm_prepare(pcm_) >= 0;
    }
    if (e == -ESTRPIPE) {
      // Resume answers -EAGAIN while the hardware is still waking. The stop flag is checked as
      // well, so a device that stays suspended cannot hold up the destructor.
      while ((e = snd_pcm_resume(pcm_)) == -EAGAIN && !stop_.load())
        std::this_thread::sleep_for(resume_retry);
      return snd_pcm_prepare(pcm_) >= 0;
    }
    // On a nonblocking handle this means no data or no room yet, so it is not reported.
    if (e == -EAGAIN) return true;
    report(error_of(e));
    return false;
  }

  void run() {
    name_thread(dir_ == Direction::Input ? "kv-alsa-in" : "kv-alsa-out");
    // A refusal is reported but does not end the stream, which goes on at normal priority.
    if (!make_realtime()) report({ErrorKind::RealtimeRefused, {}});
    // Capture yields nothing until the PCM runs, and the loop waits before its first read.
    // Playback needs no such call, because ALSA starts it from the writes.
    if (dir_ == Direction::Input) snd_pcm_start(pcm_);
    const std::size_t frame_bytes = std::size_t(cfg_.channels) * sample_bytes(cfg_.format);
    while (!stop_.load(std::memory_order_relaxed)) {
      int w = snd_pcm_wait(pcm_, wait_ms);
      // A timeout only leads back to the stop flag.
      if (w == 0) continue;
      if (w < 0 && !recover(w)) return;
      if (dir_ == Direction::Input) {
        // A read may return fewer frames than a period. The callback is told the samples that did
        // arrive, which is frames times channels.
        auto n = snd_pcm_readi(pcm_, buffer_.data(), period_);
        if (n < 0) {
          if (!recover(int(n))) return;
          continue;
        }
        widen_24(std::size_t(n) * cfg_.channels);
        in_(buffer_.data(), std::size_t(n) * cfg_.channels);
      } else {
        // The callback fills a whole period each time, and it is not called again until that
        // period has been written or the stream stops.
        out_(buffer_.data(), std::size_t(period_) * cfg_.channels);
        std::size_t done = 0;
        while (done < period_ && !stop_.load(std::memory_order_relaxed)) {
          // A write may take only part of the period, and done counts the frames taken. With a
          // period of 512 and 8-byte frames, a write of 200 makes the next one start at byte 1600
          // and ask for 312.
          auto n = snd_pcm_writei(pcm_, buffer_.data() + done * frame_bytes, period_ - done);
          if (n < 0) {
            if (!recover(int(n))) return;
            // recover returns at once for -EAGAIN, so without this wait the loop would spin until
            // the device had room.
            if (n == -EAGAIN) snd_pcm_wait(pcm_, wait_ms);
            continue;
          }
          done += std::size_t(n);
        }
      }
    }
    // Discards what is still queued instead of playing it out, so stopping does not wait for the
    // buffer to empty.
    snd_pcm_drop(pcm_);
  }

  snd_pcm_t* pcm_;
  Direction dir_;
  StreamConfig cfg_;
  std::uint32_t period_;
  InputCallback in_;
  OutputCallback out_;
  ErrorCallback err_;
  std::vector<std::byte> buffer_;
  // Set by the destructor and read by the thread. Relaxed reads are enough because it is the join
  // that orders the teardown.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Ranges by PCM name and direction; hold the mutex for every access to the map.
struct Cache {
  std::mutex m;
  std::map<std::pair<std::string, Direction>, std::vector<ConfigRange>> configs;
};

// A record of what the listing found, with no handle open. The PCM name doubles as the uid, and
// configs_ has a key only for a direction whose probe gave ranges, which is what supports tests.
class AlsaDevice final : public Device {
 public:
  AlsaDevice(std::string name, Description desc, std::map<Direction, std::vector<ConfigRange>> configs)
      : name_(std::move(name)), desc_(std::move(desc)), configs_(std::move(configs)) {}

  std::optional<std::string> uid() const override { return name_; }
  std::expected<Description, Error> description() const override { return desc_; }
  bool supports(Direction d) const override { return configs_.contains(d); }

  std::expected<std::vector<ConfigRange>, Error> supported_configs(Direction d) const override {
    auto it = configs_.find(d);
    // A direction the device lacks gives an empty list, not an error.
    return it == configs_.end() ? std::vector<ConfigRange>{} : it->second;
  }

  std::expected<StreamConfig, Error> default_config(Direction d) const override {
    auto it = configs_.find(d);
    if (it == configs_.end() || it->second.empty())
      return std::unexpected(Error{ErrorKind::UnsupportedConfig, {}});
    // Ranges come in order of format preference; take the widest of the first format.
    const auto& first = it->second.front();
    // With F32 at 1 to 2 channels followed by I16 at 1 to 8, this settles on F32 with 2 channels.
    ConfigRange best = first;
    for (auto& r : it->second)
      if (r.format == first.format && r.channels > best.channels) best = r;
    // 48000 when the range covers it, otherwise the nearer limit, such as 44100 for a maximum of
    // 44100. The zero buffer size makes build use its default period.
    return StreamConfig{best.channels, std::clamp<std::uint32_t>(48000, best.min_rate, best.max_rate),
                        best.format, 0};
  }

  std::expected<StreamPtr, Error> build_input(const StreamConfig& c, InputCallback data,
                                              ErrorCallback error) override {
    // The null output callback is not reached, since run chooses by direction.
    return build(Direction::Input, c, std::move(data), nullptr, std::move(error));
  }
  std::expected<StreamPtr, Error> build_output(const StreamConfig& c, OutputCallback data,
                                               ErrorCallback error) override {
    return build(Direction::Output, c, nullptr, std::move(data), std::move(error));
  }

 private:
  std::expected<StreamPtr, Error> build(Direction d, const StreamConfig& c, InputCallback in,
                                        OutputCallback out, ErrorCallback err) {
    auto format = alsa_format(c.format);
    // The format table has DSD rows too, so finding an ALSA format is not enough to accept a
    // stream.
    if (!format || !is_pcm(c.format)) return std::unexpected(Error{ErrorKind::UnsupportedConfig, {}});
    Pcm h;
    if (int e = snd_pcm_open(&h.pcm, name_.c_str(), stream_of(d), SND_PCM_NONBLOCK); e < 0)
      return std::unexpected(error_of(e));
    HwParams hw;
    snd_pcm_uframes_t period = c.buffer_frames ? c.buffer_frames : default_period;
    snd_pcm_uframes_t buffer = period * periods_per_buffer;
    unsigned rate = c.rate;
    int dir = 0;
    // Each call narrows the same parameter space, and the first failure skips the rest and leaves
    // its code in e.
    int e = snd_pcm_hw_params_any(h.pcm, hw.p);
    if (e >= 0) e = snd_pcm_hw_params_set_access(h.pcm, hw.p, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (e >= 0) e = snd_pcm_hw_params_set_format(h.pcm, hw.p, *format);
    if (e >= 0) e = snd_pcm_hw_params_set_channels(h.pcm, hw.p, c.channels);
    // Unlike the two sizes below, the rate must match exactly; a device that cannot run at it
    // fails the build.
    if (e >= 0) e = snd_pcm_hw_params_set_rate(h.pcm, hw.p, rate, 0);
    // Replaces period with the size ALSA settled on. The stream must be given this value, as it
    // sizes its buffer and its transfers by it.
    if (e >= 0) e = snd_pcm_hw_params_set_period_size_near(h.pcm, hw.p, &period, &dir);
    if (e >= 0) e = snd_pcm_hw_params_set_buffer_size_near(h.pcm, hw.p, &buffer);
    if (e >= 0) e = snd_pcm_hw_params(h.pcm, hw.p);
    if (e < 0) return std::unexpected(e == -EINVAL ? Error{ErrorKind::UnsupportedConfig, {}} : error_of(e));
    // From here the stream closes the handle; clearing h.pcm keeps the guard from closing it as
    // well.
    auto* pcm = h.pcm;
    h.pcm = nullptr;
    return std::make_unique<AlsaStream>(pcm, d, c, std::uint32_t(period), std::move(in), std::move(out),
                                        std::move(err));
  }

  std::string name_;
  Description desc_;
  std::map<Direction, std::vector<ConfigRange>> configs_;
};

class AlsaHost final : public Host {
 public:
  // The handler is global to the ALSA library, so it silences other users of ALSA in the process
  // too.
  AlsaHost() { snd_lib_error_set_handler(quiet); }

  // The watcher puts this in front of each uid, giving ids such as "ALSA:default".
  std::string_view name() const override { return "ALSA"; }

  std::expected<std::vector<DevicePtr>, Error> devices() override {
    void** hints = nullptr;
    // Card -1 asks for the PCMs of all cards as well as those that belong to none. The returned
    // array ends with a null pointer.
    if (int e = snd_device_name_hint(-1, "pcm", &hints); e < 0) return std::unexpected(error_of(e));
    struct Hint {
      std::string name;
      Description desc;
      bool in = true, out = true;
    };
    std::vector<Hint> found;
    for (void** h = hints; *h; ++h) {
      // Each hint is either null or a string the caller must free, so the texts are copied before
      // the frees below.
      char* n = snd_device_name_get_hint(*h, "NAME");
      char* d = snd_device_name_get_hint(*h, "DESC");
      char* io = snd_device_name_get_hint(*h, "IOID");
      Hint hint{n ? n : "", {}, true, true};
      std::string desc = d ? d : "";
      // The first line of the description becomes the name and the rest the detail. Without a line
      // break, substr takes the whole text and detail stays empty.
      auto nl = desc.find('\n');
      hint.desc.name = desc.substr(0, nl);
      if (nl != std::string::npos) hint.desc.detail = desc.substr(nl + 1);
      if (hint.desc.name.empty()) hint.desc.name = hint.name;
      // IOID is present only for a PCM limited to one direction; without it both stay true.
      if (io) hint.in = std::string_view(io) == "Input", hint.out = std::string_view(io) == "Output";
      free(n), free(d), free(io);
      // The null PCM discards and invents samples: not a device anyone measures with.
      if (!hint.name.empty() && hint.name != "null") found.push_back(std::move(hint));
    }
    snd_device_name_free_hint(hints);
    // The default PCM may work without being hinted. Adding it here only makes it a candidate,
    // because the probe below still decides whether it is listed.
    if (std::none_of(found.begin(), found.end(), [](auto& h) { return h.name == "default"; }))
      found.insert(found.begin(), Hint{"default", {"Default", std::nullopt}, true, true});

    std::vector<DevicePtr> out;
    for (auto& h : found) {
      std::map<Direction, std::vector<ConfigRange>> configs;
      for (auto d : {Direction::Input, Direction::Output})
        if ((d == Direction::Input ? h.in : h.out))
          if (auto c = configs_of(h.name, d)) configs[d] = std::move(*c);
      // A PCM that gave no ranges in either direction is left out.
      if (!configs.empty()) out.push_back(std::make_shared<AlsaDevice>(h.name, h.desc, std::move(configs)));
    }
    return out;
  }

  std::optional<std::string> default_uid(Direction d) override {
    // Names the PCM, not the hardware behind it, and answers from the cache once a probe has
    // succeeded.
    if (configs_of("default", d)) return std::string("default");
    return std::nullopt;
  }

 private:
  // Read once and kept, so a device our own stream holds open stays listed.
  std::optional<std::vector<ConfigRange>> configs_of(const std::string& name, Direction d) {
    {
      // The lock ends with this block, so it is not held while probe opens a device. Two threads
      // may therefore probe the same PCM, and the later result is kept.
      std::lock_guard lock(cache_.m);
      if (auto it = cache_.configs.find({name, d}); it != cache_.configs.end()) return it->second;
    }
    auto c = probe(name, d);
    // Failures are not cached, so a PCM that is busy now is tried again at the next listing.
    if (!c || c->empty()) return std::nullopt;
    std::lock_guard lock(cache_.m);
    cache_.configs[{name, d}] = *c;
    return c.value();
  }

  Cache cache_;
};

}  // namespace

// Each call makes a separate host with an empty cache of its own.
HostPtr make_host() { return std::make_shared<AlsaHost>(); }

}  // namespace audio::alsa
