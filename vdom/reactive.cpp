#include "vdom/reactive.hpp"

#include <algorithm>

namespace vdom {

namespace detail {
Observer*& current_observer() {
  thread_local Observer* current = nullptr;
  return current;
}
}  // namespace detail

Observer::~Observer() {
  // Sources drop expired subscribers lazily.
}

void Observer::unsubscribe_all() {
  for (auto& w : sources_) {
    if (auto s = w.lock()) {
      std::erase_if(s->subscribers_, [this](const std::weak_ptr<Observer>& o) {
        auto p = o.lock();
        return !p || p.get() == this;
      });
    }
  }
  sources_.clear();
}

void Source::subscribe() {
  Observer* o = detail::current_observer();
  if (!o) return;
  for (auto& w : subscribers_)
    if (auto p = w.lock(); p && p.get() == o) return;
  subscribers_.push_back(o->weak_from_this());
  o->sources_.push_back(weak_from_this());
}

void Source::notify() {
  auto keep = shared_from_this();
  std::vector<std::shared_ptr<Observer>> live;
  live.reserve(subscribers_.size());
  std::erase_if(subscribers_, [&](const std::weak_ptr<Observer>& w) {
    auto p = w.lock();
    if (!p) return true;
    live.push_back(std::move(p));
    return false;
  });
  for (auto& o : live) o->changed();
}

}  // namespace vdom
