#pragma once
// A callback prop: compared by identity, so a component whose props hold the same
// callback object is not rendered again. An empty callback does nothing when called.
#include <functional>
#include <memory>
#include <utility>

namespace vdom {

template <class Sig>
class Callback;

template <class R, class... Args>
class Callback<R(Args...)> {
 public:
  Callback() = default;
  template <class F>
  requires(!std::is_same_v<std::decay_t<F>, Callback> && std::is_invocable_r_v<R, F&, Args...>)
      Callback(F&& f)
      : fn_(std::make_shared<std::function<R(Args...)>>(std::forward<F>(f))) {}

  R operator()(Args... args) const {
    if (!fn_ || !*fn_) {
      if constexpr (std::is_void_v<R>)
        return;
      else
        return R{};
    }
    auto keep = fn_;  // the call may replace the target
    return (*keep)(std::forward<Args>(args)...);
  }
  explicit operator bool() const { return fn_ && *fn_; }

  // Points this callback (and every copy of it) at a new function, keeping its identity.
  template <class F>
  void replace(F&& f) {
    if (!fn_) fn_ = std::make_shared<std::function<R(Args...)>>();
    *fn_ = std::forward<F>(f);
  }

  bool operator==(const Callback& o) const { return fn_ == o.fn_; }

 private:
  std::shared_ptr<std::function<R(Args...)>> fn_;
};

}  // namespace vdom
