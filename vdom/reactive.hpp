#pragma once
// Observable values of the main thread. Reading a value inside a component render, memo
// or effect subscribes that reader; peek() reads without subscribing. Outside any reader,
// both subscribe the recorder while one records (vdom::Watch): a task then learns when
// anything it looked at changes.
//
// A write marks its readers stale, and the readers of memos that depend on it as possibly
// stale. When the write batch ends (at once for a lone write; see batch()), every marked
// reader settles once, sources first: a memo recomputes only when something it read has
// changed, so a memo that two paths lead to runs once and never sees one path updated and
// the other not, and its readers hear of it only when its value changed. Components are
// then marked for the next render; effects run after it. Reading a memo always gives the
// value of its sources as they are now.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vdom {

class Observer;

namespace detail {
Observer*& current_observer();
Observer*& current_recorder();
void begin_batch();
void end_batch();
}  // namespace detail

// Something readers subscribe to. Not copied or moved: readers keep its address.
class Source {
 public:
  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  virtual ~Source();

  void subscribe();  // subscribes the current reader, if any, else the recorder, if any
  // A peek: subscribes the recorder, if any, when no reader is current.
  void record() {
    if (!detail::current_observer() && detail::current_recorder()) subscribe();
  }
  // Marks the readers stale; they settle when the write batch ends.
  void notify();

 private:
  friend class Observer;
  // Brings the value up to date before a reader relies on it (a memo recomputes here).
  virtual void refresh() {}

  std::vector<Observer*> subscribers_;
};

// A reader: a component render, a memo or an effect.
class Observer {
 public:
  Observer() = default;
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;
  virtual ~Observer();

  // Forgets every subscription; called before the reader runs again.
  void unsubscribe_all();
  // Runs f with this observer as the current reader, subscribing it to what f reads.
  template <class F>
  decltype(auto) track(F&& f);

 protected:
  // Something this observer read has changed. Called once per write batch, after every
  // memo it read has settled.
  virtual void changed() = 0;
  // The observer's own value, for a memo; its readers are stale whenever it may be.
  virtual Source* output() { return nullptr; }
  // Brings this observer up to date: settles the memos it read while it may be stale and
  // calls changed() if one of them, or a plain value it read, has changed.
  void settle();

 private:
  friend class Source;
  friend void detail::end_batch();
  enum class Mark : std::uint8_t { clean, maybe_stale, stale };
  void mark(Mark m);
  // Settles the readers the batch marked, in the order they were marked.
  static void settle_pending();

  std::vector<Source*> sources_;
  Mark mark_ = Mark::clean;
  bool pending_ = false;  // waits in the batch's list of readers to settle
};

template <class F>
decltype(auto) Observer::track(F&& f) {
  unsubscribe_all();
  mark_ = Mark::clean;
  Observer* outer = std::exchange(detail::current_observer(), this);
  struct Restore {
    Observer* o;
    ~Restore() { detail::current_observer() = o; }
  } restore{outer};
  return std::forward<F>(f)();
}

// Runs f without a current reader, so nothing it reads subscribes.
template <class F>
decltype(auto) untracked(F&& f) {
  Observer* outer = std::exchange(detail::current_observer(), nullptr);
  struct Restore {
    Observer* o;
    ~Restore() { detail::current_observer() = o; }
  } restore{outer};
  return std::forward<F>(f)();
}

// Runs f as one write batch: the readers of everything it writes settle once, when the
// outermost batch ends (also when f throws).
template <class F>
void batch(F&& f) {
  detail::begin_batch();
  try {
    std::forward<F>(f)();
  } catch (...) {
    detail::end_batch();
    throw;
  }
  detail::end_batch();
}

template <class T>
class Signal {
  struct State final : Source {
    T value;
    explicit State(T v) : value(std::move(v)) {}
  };

 public:
  explicit Signal(T initial = T{}) : s_(std::make_shared<State>(std::move(initial))) {}

  const T& read() const {
    s_->subscribe();
    return s_->value;
  }
  const T& operator()() const { return read(); }
  const T& peek() const {
    s_->record();
    return s_->value;
  }
  void set(T v) const {
    s_->value = std::move(v);
    s_->notify();
  }
  // Changes the value in place and notifies.
  template <class F>
  void update(F&& f) const {
    std::forward<F>(f)(s_->value);
    s_->notify();
  }
  // Sets only when the new value differs.
  void set_if_changed(T v) const {
    if (!(s_->value == v)) set(std::move(v));
  }
  bool operator==(const Signal& o) const { return s_ == o.s_; }

 private:
  std::shared_ptr<State> s_;
};

template <class T>
class Memo {
  struct State final : Source, Observer {
    std::function<T()> fn;
    std::optional<T> value;

    void update() { settle(); }
    void refresh() override { settle(); }
    Source* output() override { return this; }
    void changed() override {
      T next = track(fn);
      if (value && *value == next) return;
      value = std::move(next);
      notify();
    }
  };

 public:
  explicit Memo(std::function<T()> fn) : s_(std::make_shared<State>()) {
    s_->fn = std::move(fn);
    s_->value = s_->track(s_->fn);
  }
  const T& read() const {
    s_->update();
    s_->subscribe();
    return *s_->value;
  }
  const T& operator()() const { return read(); }
  const T& peek() const {
    s_->update();
    s_->record();
    return *s_->value;
  }
  bool operator==(const Memo& o) const { return s_ == o.s_; }

 private:
  std::shared_ptr<State> s_;
};

// A record whose fields are subscribed one by one: get(&T::field) subscribes to that
// field only; set(&T::field, v) notifies that field's readers (and whole-record readers).
template <class T>
class Store {
  struct State {
    explicit State(T v) : value(std::move(v)) {}
    T value;
    Source whole;
    std::map<std::size_t, Source> fields;  // by the field's offset, made when first read
  };
  template <class M>
  std::size_t offset(M T::*m) const {
    return reinterpret_cast<const char*>(&(s_->value.*m)) - reinterpret_cast<const char*>(&s_->value);
  }

 public:
  explicit Store(T initial = T{}) : s_(std::make_shared<State>(std::move(initial))) {}

  template <class M>
  const M& get(M T::*m) const {
    s_->fields.try_emplace(offset(m)).first->second.subscribe();
    return s_->value.*m;
  }
  const T& read() const {
    s_->whole.subscribe();
    return s_->value;
  }
  const T& peek() const {
    s_->whole.record();
    return s_->value;
  }
  template <class M>
  void set(M T::*m, std::type_identity_t<M> v) const {
    s_->value.*m = std::move(v);
    batch([&] {
      if (auto it = s_->fields.find(offset(m)); it != s_->fields.end()) it->second.notify();
      s_->whole.notify();
    });
  }
  // Changes the record in place; every field's readers are notified.
  template <class F>
  void write(F&& f) const {
    std::forward<F>(f)(s_->value);
    batch([&] {
      for (auto& [off, src] : s_->fields) src.notify();
      s_->whole.notify();
    });
  }
  bool operator==(const Store& o) const { return s_ == o.s_; }

 private:
  std::shared_ptr<State> s_;
};

}  // namespace vdom
