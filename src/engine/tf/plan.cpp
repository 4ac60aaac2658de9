#include "src/engine/tf/plan.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace engine::tf::plan {

namespace {

// FFTW's planner and plan destruction share global state.
std::mutex& fftw_lock() {
  static std::mutex m;
  return m;
}

[[noreturn]] void misuse(const char* what, std::size_t n) {
  std::fprintf(stderr, "FFT plan of length %zu: %s\n", n, what);
  std::abort();
}

bool is_aligned(const void* p) { return fftwf_alignment_of(static_cast<float*>(const_cast<void*>(p))) == 0; }

bool is_real(Direction d) { return d == Direction::RealForward || d == Direction::RealInverse; }

// Spectrum length of a transform: all n bins, or bins 0 ... n / 2 of a real one.
std::size_t bins_of(std::size_t n, Direction d) { return is_real(d) ? n / 2 + 1 : n; }

// Plans one transform on the probe arrays.
fftwf_plan make(int n, Direction direction, float* real, fftwf_complex* bins, unsigned flags) {
  switch (direction) {
    case Direction::Forward:
      return fftwf_plan_dft_1d(n, bins, bins, FFTW_FORWARD, flags);
    case Direction::Inverse:
      return fftwf_plan_dft_1d(n, bins, bins, FFTW_BACKWARD, flags);
    case Direction::RealForward:
      return fftwf_plan_dft_r2c_1d(n, real, bins, flags);
    case Direction::RealInverse:
      return fftwf_plan_dft_c2r_1d(n, bins, real, flags);
  }
  return nullptr;
}

// Probe arrays of a transform: FFTW_ESTIMATE and wisdom never touch them, they only fix
// alignment and whether the transform is in place. Measuring writes over them.
class Probe {
 public:
  Probe(std::size_t n, Direction direction)
      : n_(static_cast<int>(n)),
        direction_(direction),
        real_(is_real(direction) ? fftwf_alloc_real(n) : nullptr),
        bins_(fftwf_alloc_complex(bins_of(n, direction))) {
    if (!bins_ || (is_real(direction) && !real_)) {
      fftwf_free(real_);
      fftwf_free(bins_);
      throw std::bad_alloc();
    }
  }
  ~Probe() {
    fftwf_free(real_);
    fftwf_free(bins_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  fftwf_plan make(unsigned flags) const { return plan::make(n_, direction_, real_, bins_, flags); }

 private:
  int n_;
  Direction direction_;
  float* real_;
  fftwf_complex* bins_;
};

}  // namespace

Plan::Plan(std::size_t n, Direction direction) : Plan(n, direction, Rigor::Estimate) {}

Plan::Plan(std::size_t n, Direction direction, Rigor rigor) : n_(n), direction_(direction), rigor_(rigor) {
  if (n == 0) return;  // nothing to transform
  if (n > static_cast<std::size_t>(INT_MAX)) throw std::length_error("FFT length beyond FFTW's range");
  const std::lock_guard lock(fftw_lock());
  const Probe probe(n, direction);
  // A measured plan only from wisdom: measuring here would hold FFTW's planner for seconds.
  aligned_ = probe.make(rigor == Rigor::Measure ? FFTW_MEASURE | FFTW_WISDOM_ONLY : PLAN_FLAGS);
  unaligned_ = probe.make(PLAN_FLAGS | FFTW_UNALIGNED);
  if (!unaligned_ || (!aligned_ && rigor == Rigor::Estimate)) {
    if (aligned_) fftwf_destroy_plan(aligned_);
    if (unaligned_) fftwf_destroy_plan(unaligned_);
    throw std::bad_alloc();
  }
}

Handle from_wisdom(std::size_t n, Direction direction) {
  // The constructor is private to this function and get().
  std::shared_ptr<const Plan> made(new Plan(n, direction, Rigor::Measure));
  if (n != 0 && made->aligned_ == nullptr) return nullptr;
  return made;
}

Plan::~Plan() {
  const std::lock_guard lock(fftw_lock());
  if (aligned_) fftwf_destroy_plan(aligned_);
  if (unaligned_) fftwf_destroy_plan(unaligned_);
}

void Plan::execute(std::span<Complex> data) const {
  if (is_real(direction_)) misuse("a real transform run in place", n_);
  if (data.size() < n_) misuse("buffer shorter than the transform", n_);
  if (n_ == 0) return;
  auto* p = reinterpret_cast<fftwf_complex*>(data.data());
  fftwf_execute_dft(chosen(is_aligned(data.data())), p, p);
}

void Plan::execute(std::span<const float> in, std::span<Complex> out) const {
  if (direction_ != Direction::RealForward) misuse("not a real forward transform", n_);
  if (in.size() < n_ || out.size() < bins_of(n_, direction_)) misuse("buffer shorter than the transform", n_);
  if (n_ == 0) return;
  // An out-of-place real forward transform leaves its input as it is.
  auto* src = const_cast<float*>(in.data());
  auto* dst = reinterpret_cast<fftwf_complex*>(out.data());
  fftwf_execute_dft_r2c(chosen(is_aligned(src) && is_aligned(dst)), src, dst);
}

void Plan::execute(std::span<Complex> in, std::span<float> out) const {
  if (direction_ != Direction::RealInverse) misuse("not a real inverse transform", n_);
  if (in.size() < bins_of(n_, direction_) || out.size() < n_) misuse("buffer shorter than the transform", n_);
  if (n_ == 0) return;
  auto* src = reinterpret_cast<fftwf_complex*>(in.data());
  fftwf_execute_dft_c2r(chosen(is_aligned(src) && is_aligned(out.data())), src, out.data());
}

namespace {

std::uint64_t key_of(std::size_t n, Direction direction) {
  return (static_cast<std::uint64_t>(n) << 2) | static_cast<std::uint64_t>(direction);
}

// A thread's cache of plans by length and direction.
std::unordered_map<std::uint64_t, Handle>& cache() {
  thread_local std::unordered_map<std::uint64_t, Handle> plans;
  return plans;
}

// Plans every thread may take, by length and direction, behind their own short lock.
struct Shared {
  std::mutex lock;
  std::unordered_map<std::uint64_t, Handle> plans;
  std::atomic<std::uint64_t> count{0};
};

Shared& shared() {
  static Shared s;
  return s;
}

}  // namespace

Handle get(std::size_t n, Direction direction) {
  const std::uint64_t key = key_of(n, direction);
  auto& plans = cache();
  if (const auto found = plans.find(key); found != plans.end()) return found->second;
  // Made before it is stored, so a failed plan leaves no empty entry behind.
  auto made = std::make_shared<const Plan>(n, direction);
  plans.emplace(key, made);
  return made;
}

std::size_t cached() { return cache().size(); }

void share(Handle plan) {
  if (!plan) return;
  auto& s = shared();
  const std::lock_guard lock(s.lock);
  s.plans[key_of(plan->size(), plan->direction())] = std::move(plan);
  s.count.fetch_add(1, std::memory_order_release);
}

std::uint64_t shared_count() { return shared().count.load(std::memory_order_acquire); }

Handle best(std::size_t n, Direction direction) {
  {
    auto& s = shared();
    const std::lock_guard lock(s.lock);
    if (const auto found = s.plans.find(key_of(n, direction)); found != s.plans.end()) return found->second;
  }
  return get(n, direction);
}

namespace {

// The child of measure_aside(): measures the plans, writes FFTW's wisdom to `out` and ends.
// Only what a copy of a threaded process may safely do: no locks of the parent's threads
// (FFTW's is held by the thread that forked, so its state is whole), no logging.
[[noreturn]] void measure_in_child(int out, pid_t parent, std::size_t n,
                                   std::span<const Direction> directions) {
  // Killed with the thread that waits for it; a parent already gone is not waited for.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(1);
  // Nothing of the parent's stays open: a listening socket held here would keep its port.
  const int null = ::open("/dev/null", O_RDWR);
  if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(1);
  if (out > 3) ::close_range(3, static_cast<unsigned>(out) - 1, 0);
  ::close_range(static_cast<unsigned>(out) + 1, ~0u, 0);
  fftwf_set_timelimit(MEASURE_SECONDS);
  try {
    for (const Direction d : directions) {
      const Probe probe(n, d);
      fftwf_plan made = probe.make(FFTW_MEASURE);
      if (made == nullptr) ::_exit(1);
      fftwf_destroy_plan(made);
    }
  } catch (...) {
    ::_exit(1);  // never back into the parent's code
  }
  char* text = fftwf_export_wisdom_to_string();
  if (text == nullptr) ::_exit(1);
  const std::size_t size = std::strlen(text);
  for (std::size_t sent = 0; sent < size;) {
    const ssize_t wrote = ::write(out, text + sent, size - sent);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) ::_exit(1);
    sent += static_cast<std::size_t>(wrote);
  }
  ::_exit(0);
}

// Reads the child's text until it ends; false when stopped, on a read error or past `most_bytes`.
bool read_child(int in, std::string& text, std::size_t most_bytes, const std::stop_token& stop) {
  constexpr int CHECK_STOP_MS = 100;
  char block[65536];
  while (!stop.stop_requested()) {
    pollfd p{in, POLLIN, 0};
    const int ready = ::poll(&p, 1, CHECK_STOP_MS);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    const ssize_t got = ::read(in, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (text.size() + static_cast<std::size_t>(got) > most_bytes) return false;
    text.append(block, static_cast<std::size_t>(got));
  }
  return false;
}

}  // namespace

std::optional<std::string> measure_aside(std::size_t n, std::span<const Direction> directions,
                                         std::size_t most_bytes, const std::stop_token& stop) {
  if (n == 0 || n > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t parent = ::getpid();
  pid_t child = -1;
  {
    // Forked while no other thread is inside FFTW, so the child's copy of it is whole.
    const std::lock_guard lock(fftw_lock());
    child = ::fork();
    if (child == 0) measure_in_child(fds[1], parent, n, directions);
  }
  ::close(fds[1]);
  std::string text;
  const bool read = child > 0 && read_child(fds[0], text, most_bytes, stop);
  ::close(fds[0]);
  if (child < 0) return std::nullopt;
  if (!read) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

std::string export_wisdom() {
  const std::lock_guard lock(fftw_lock());
  char* text = fftwf_export_wisdom_to_string();
  if (text == nullptr) return {};
  std::string out(text);
  std::free(text);
  return out;
}

bool import_wisdom(const std::string& text) {
  const std::lock_guard lock(fftw_lock());
  return fftwf_import_wisdom_from_string(text.c_str()) != 0;
}

}  // namespace engine::tf::plan
