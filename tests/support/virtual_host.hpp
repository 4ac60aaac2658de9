#pragma once
// A quiet virtual room, and a virtual host made the process's host for one test.
#include <limits>
#include <memory>

#include "audio/virtual/host.hpp"

namespace test_host {

// A quiet room: no noise, no filter, unit gain, no delay, 20× real time.
inline audio::virt::Settings quiet() {
  audio::virt::Settings s;
  s.speed = 20;
  s.noise_db = -std::numeric_limits<double>::infinity();
  s.filter.kind = audio::virt::FilterKind::None;
  s.gain_db = 0;
  s.delay_ms = 0;
  return s;
}

inline std::shared_ptr<audio::virt::VirtualHost> install(const audio::virt::Settings& s = quiet()) {
  auto h = std::make_shared<audio::virt::VirtualHost>(s);
  audio::use_host(h);
  return h;
}

}  // namespace test_host
