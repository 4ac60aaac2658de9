#include "vdom/reactive.hpp"

#include <algorithm>

namespace vdom {

namespace {

// The main thread's write batch: how deep batch() calls nest, and the readers (components
// and effects) marked since the last settling.
struct BatchState {
  int depth = 0;
  bool settling = false;
  std::vector<Observer*> pending;  // null where a reader was destroyed meanwhile
};

BatchState& batch_state() {
  thread_local BatchState state;
  return state;
}

template <class T>
void erase_one(std::vector<T*>& v, const T* p) {
  if (auto it = std::find(v.begin(), v.end(), p); it != v.end()) v.erase(it);
}

}  // namespace

namespace detail {

Observer*& current_observer() {
  thread_local Observer* current = nullptr;
  return current;
}

Observer*& current_recorder() {
  thread_local Observer* recorder = nullptr;
  return recorder;
}

void begin_batch() { ++batch_state().depth; }

void end_batch() {
  if (--batch_state().depth == 0) Observer::settle_pending();
}

}  // namespace detail

Source::~Source() {
  for (Observer* o : subscribers_) erase_one(o->sources_, this);
}

void Source::subscribe() {
  Observer* o = detail::current_observer();
  if (!o) o = detail::current_recorder();
  if (!o) return;
  // Renders read the same value again and again: look in the shorter of the two lists.
  if (!o->sources_.empty() && o->sources_.back() == this) return;
  const bool known = o->sources_.size() <= subscribers_.size()
                         ? std::find(o->sources_.begin(), o->sources_.end(), this) != o->sources_.end()
                         : std::find(subscribers_.begin(), subscribers_.end(), o) != subscribers_.end();
  if (known) return;
  subscribers_.push_back(o);
  o->sources_.push_back(this);
}

void Source::notify() {
  for (Observer* o : subscribers_) o->mark(Observer::Mark::stale);
  if (batch_state().depth == 0) Observer::settle_pending();
}

Observer::~Observer() {
  unsubscribe_all();
  if (pending_)
    std::replace(batch_state().pending.begin(), batch_state().pending.end(), this,
                 static_cast<Observer*>(nullptr));
}

void Observer::unsubscribe_all() {
  for (Source* s : sources_) erase_one(s->subscribers_, this);
  sources_.clear();
}

void Observer::mark(Mark m) {
  if (mark_ >= m) return;
  const bool was_clean = mark_ == Mark::clean;
  mark_ = m;
  if (!was_clean) return;  // its readers were marked when it first left clean
  if (Source* out = output()) {
    for (Observer* o : out->subscribers_) o->mark(Mark::maybe_stale);
  } else if (!pending_) {
    pending_ = true;
    batch_state().pending.push_back(this);
  }
}

void Observer::settle() {
  // Sources in the order they were read: a memo that changes makes this stale, and the
  // memos read after it need not settle for this observer's sake.
  for (std::size_t i = 0; mark_ == Mark::maybe_stale && i < sources_.size(); ++i) sources_[i]->refresh();
  if (mark_ == Mark::maybe_stale) mark_ = Mark::clean;
  if (mark_ == Mark::stale) {
    mark_ = Mark::clean;
    changed();
  }
}

void Observer::settle_pending() {
  auto& state = batch_state();
  // Writes made while settling (by a memo) add readers to the list being walked.
  if (state.settling) return;
  state.settling = true;
  struct Done {
    BatchState& s;
    ~Done() { s.settling = false; }
  } done{state};
  for (std::size_t i = 0; i < state.pending.size(); ++i) {
    Observer* o = std::exchange(state.pending[i], nullptr);
    if (!o) continue;
    o->pending_ = false;
    o->settle();
  }
  state.pending.clear();
}

}  // namespace vdom
