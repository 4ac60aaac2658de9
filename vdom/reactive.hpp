#pragma once
// Observable values of the main thread. Reading a value inside a component render, memo
// or effect subscribes that reader; peek() reads without subscribing. Writing notifies
// the subscribers: components are marked for the next render, memos recompute at once
// and notify only when their value changed, effects run after the next render.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vdom {

class Source;

class Observer : public std::enable_shared_from_this<Observer> {
 public:
  virtual ~Observer();
  virtual void changed() = 0;
  // Forgets every subscription; called before the reader runs again.
  void unsubscribe_all();
  // Runs f with this observer as the current reader.
  template <class F>
  decltype(auto) track(F&& f);

 private:
  friend class Source;
  std::vector<std::weak_ptr<Source>> sources_;
};

class Source : public std::enable_shared_from_this<Source> {
 public:
  virtual ~Source() = default;
  void subscribe();  // subscribes the current reader, if any
  void notify();

 private:
  friend class Observer;
  std::vector<std::weak_ptr<Observer>> subscribers_;
};

namespace detail {
Observer*& current_observer();
}

template <class F>
decltype(auto) Observer::track(F&& f) {
  unsubscribe_all();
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

template <class T>
class Signal {
  struct State : Source {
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
  const T& peek() const { return s_->value; }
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
  struct State;
  struct Reader : Observer {
    State* owner = nullptr;
    void changed() override {
      if (owner) owner->recompute();
    }
  };
  struct State : Source {
    std::function<T()> fn;
    std::optional<T> value;
    std::shared_ptr<Reader> reader = std::make_shared<Reader>();
    ~State() override { reader->owner = nullptr; }
    void recompute() {
      auto keep = shared_from_this();
      T next = reader->track(fn);
      if (value && *value == next) return;
      value = std::move(next);
      notify();
    }
  };

 public:
  explicit Memo(std::function<T()> fn) : s_(std::make_shared<State>()) {
    s_->fn = std::move(fn);
    s_->reader->owner = s_.get();
    s_->value = s_->reader->track(s_->fn);
  }
  const T& read() const {
    s_->subscribe();
    return *s_->value;
  }
  const T& operator()() const { return read(); }
  const T& peek() const { return *s_->value; }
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
    std::shared_ptr<Source> whole = std::make_shared<Source>();
    std::map<std::size_t, std::shared_ptr<Source>> fields;
    Source& field(std::size_t off) {
      auto& f = fields[off];
      if (!f) f = std::make_shared<Source>();
      return *f;
    }
  };
  template <class M>
  std::size_t offset(M T::*m) const {
    return reinterpret_cast<const char*>(&(s_->value.*m)) - reinterpret_cast<const char*>(&s_->value);
  }

 public:
  explicit Store(T initial = T{}) : s_(std::make_shared<State>(std::move(initial))) {}

  template <class M>
  const M& get(M T::*m) const {
    s_->field(offset(m)).subscribe();
    return s_->value.*m;
  }
  const T& read() const {
    s_->whole->subscribe();
    return s_->value;
  }
  const T& peek() const { return s_->value; }
  template <class M>
  void set(M T::*m, std::type_identity_t<M> v) const {
    s_->value.*m = std::move(v);
    auto fields = s_->fields;  // readers may subscribe to new fields meanwhile
    if (auto it = fields.find(offset(m)); it != fields.end()) it->second->notify();
    s_->whole->notify();
  }
  // Changes the record in place; every field's readers are notified.
  template <class F>
  void write(F&& f) const {
    std::forward<F>(f)(s_->value);
    auto fields = s_->fields;
    for (auto& [off, src] : fields) src->notify();
    s_->whole->notify();
  }
  bool operator==(const Store& o) const { return s_ == o.s_; }

 private:
  std::shared_ptr<State> s_;
};

}  // namespace vdom
