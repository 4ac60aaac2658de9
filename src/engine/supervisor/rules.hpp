#pragma once
// The restart rules of the two children, apart from the processes they steer.
#include <chrono>
#include <optional>
#include <string_view>

namespace engine::supervisor {

using std::chrono::seconds;
using std::chrono::steady_clock;

// A run longer than this resets a back-off.
inline constexpr seconds LONG_RUN{30};
inline constexpr seconds FIRST_BACKOFF{1};
inline constexpr seconds LONGEST_BACKOFF{10};
// A web child whose port is taken is tried again after this.
inline constexpr seconds WEB_PORT_RETRY{30};
// A web child that ran this long clears the port-taken flag.
inline constexpr seconds WEB_SETTLED{10};

// What the engine loop does after an engine child ended.
enum class After { restart_now, end, wait };

struct Decision {
  After after;
  std::string_view reason;  // for `end`: "engine stopped", "another engine owns the port", "quit asked"
};

// `code` is none when a signal ended the child; `restart` and `quit` as asked at its end.
Decision decide(std::optional<int> code, bool restart, bool quit);

// The engine's back-off: 1 s, doubling after each wait up to 10 s, back to 1 s after a long run.
class EngineBackoff {
 public:
  // The wait after a run that lasted `ran` (resetting first when it lasted more than 30 s).
  seconds before_restart(steady_clock::duration ran);
  // After the wait: twice as long next time, at most 10 s.
  void waited();
  void reset() { current_ = FIRST_BACKOFF; }

 private:
  seconds current_ = FIRST_BACKOFF;
};

// The web child's next delay and back-off after it ended with `code` (none: no code) after
// running `ran`, with back-off `b` in whole seconds.
struct WebDelay {
  seconds delay;
  int next_b;
  bool port_taken;
};
WebDelay web_delay(std::optional<int> code, steady_clock::duration ran, int b);

}  // namespace engine::supervisor
