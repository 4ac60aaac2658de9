#pragma once
// A quiet virtual room, and a virtual host made the process's host for one test.
#include <limits>
#include <memory>

#include "audio/virtual/host.hpp"
#include "tests/support/slowdown.hpp"

namespace test_host {

// A quiet room: no noise, no filter, unit gain, no delay, 20× real time.
inline audio::virt::Settings quiet() {
  audio::virt::Settings s;
  s.speed = test_support::paced(20);
  s.noise_db = -std::numeric_limits<double>::infinity();
  s.filter.kind = audio::virt::FilterKind::None;
  s.gain_db = 0;
  s.delay_ms = 0;
  return s;
}

// A virtual host that is the process's host while this lives; the host it replaced
// comes back after, so no test leaves its room to the next.
class Installed {
 public:
  explicit Installed(const audio::virt::Settings& s)
      : host_(std::make_shared<audio::virt::VirtualHost>(s)), previous_(audio::use_host(host_)) {}
  ~Installed() { audio::use_host(std::move(previous_)); }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;

  audio::virt::VirtualHost* operator->() const { return host_.get(); }
  audio::virt::VirtualHost& operator*() const { return *host_; }

 private:
  std::shared_ptr<audio::virt::VirtualHost> host_;
  audio::HostPtr previous_;
};

[[nodiscard]] inline Installed install(const audio::virt::Settings& s = quiet()) { return Installed(s); }

}  // namespace test_host
