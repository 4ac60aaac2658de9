#pragma once
// The element tree's runtime: component scopes, hooks, rendering into edit batches and
// the dispatch of page events. One per window, on the main thread.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "vdom/callback.hpp"
#include "vdom/event.hpp"
#include "vdom/executor.hpp"
#include "vdom/format.hpp"
#include "vdom/node.hpp"
#include "vdom/reactive.hpp"

namespace vdom {

class Runtime;

struct HookBase {
  virtual ~HookBase() = default;
};
template <class T>
struct Hook final : HookBase {
  T value;
  explicit Hook(T v) : value(std::move(v)) {}
};

// One component instance: its props, hooks, contexts, tasks and rendered tree.
class Scope {
 public:
  Scope(Runtime& rt, Scope* parent, ElementId parent_element, std::shared_ptr<ComponentDef> def);
  ~Scope();
  Scope(const Scope&) = delete;

  Runtime& runtime() const { return rt_; }
  Scope* parent() const { return parent_; }
  // Where its listeners run, and where a task they start belongs: itself, or for a view the
  // component around it.
  Scope& handlers() const { return *handlers_; }
  std::uint32_t height() const { return height_; }

  template <class T>
  void provide(T value) {
    contexts_[std::type_index(typeid(T))] = std::make_shared<T>(std::move(value));
  }
  // The nearest provider's value, else the runtime's root context; null when neither has one.
  template <class T>
  T* find_context();
  template <class T, class Init>
  T& hook(Init&& init) {
    if (hook_index_ == hooks_.size()) {
      if (rendered_once_) throw std::logic_error("a hook was called that the first render did not call");
      hooks_.push_back(std::make_unique<Hook<T>>(std::forward<Init>(init)()));
    }
    auto* h = dynamic_cast<Hook<T>*>(hooks_[hook_index_++].get());
    if (!h) throw std::logic_error("hooks called in a different order than on the first render");
    return h->value;
  }
  TaskId spawn(Task<void> task);
  void on_drop(std::function<void()> fn) { drops_.push_back(std::move(fn)); }

 private:
  friend class Runtime;
  struct Reader final : Observer {
    explicit Reader(Scope& s) : scope(s) {}
    Scope& scope;
    void changed() override;
  };

  Runtime& rt_;
  Scope* parent_;
  ElementId parent_element_;
  std::uint32_t height_;
  std::uint64_t order_;
  std::shared_ptr<ComponentDef> def_;
  Scope* handlers_;  // where its listeners run: itself, or for a view its parent's
  std::unique_ptr<Node> rendered_;
  std::vector<std::unique_ptr<HookBase>> hooks_;
  std::size_t hook_index_ = 0;
  std::unordered_map<std::type_index, std::shared_ptr<void>> contexts_;
  std::vector<TaskId> tasks_;
  std::vector<std::function<void()>> drops_;
  Reader reader_{*this};
  bool dirty_ = false;
  bool rendered_once_ = false;
};

// The scope of the component rendering now, or of the listener or task running now.
Scope& current_scope();

class Runtime {
 public:
  // The root is usually component(main_window).
  Runtime(Executor& ex, Node root);
  ~Runtime();
  Runtime(const Runtime&) = delete;

  // Contexts every component can find, set before the first render.
  template <class T>
  void provide_root_context(T value) {
    root_contexts_[std::type_index(typeid(T))] = std::make_shared<T>(std::move(value));
  }

  // Renders what changed since the last render (the whole tree the first time) and
  // returns one batch. Effects queued by a render run once the page has applied its
  // batch: call run_effects() on the page's acknowledgement; the next render runs any
  // still waiting before it starts.
  std::vector<std::uint8_t> render();
  void run_effects();
  // The whole current tree for a page that starts empty (a reloaded page).
  std::vector<std::uint8_t> render_full();
  // True when a component must render again or an effect waits.
  bool needs_render() const { return !mounted_ || !dirty_.empty() || !effects_.empty() || !once_.empty(); }
  // Called (on the main thread) each time a render becomes due, for an event loop that
  // schedules renders instead of polling needs_render().
  void set_on_render_due(std::function<void()> f) { on_render_due_ = std::move(f); }

  // Dispatches a page event to the target's listeners, then its ancestors' while it
  // bubbles. Returns whether a listener asked to prevent the default action. `native` is the
  // value listeners read through the event-data converter (vdom/event_data.hpp); a "mounted"
  // event without one carries the element factory's handle.
  bool handle_event(const EventRecord& record, std::any native = {});

  // Element services for "mounted" events (the shell's page queries).
  void set_element_factory(std::function<std::shared_ptr<MountedElement>(ElementId)> f) {
    element_factory_ = std::move(f);
  }

  Executor& executor() const { return ex_; }
  std::size_t element_count() const { return elements_.size(); }

 private:
  friend class Scope;
  friend void use_effect(std::function<void()> fn);
  friend void after_render(std::function<void()> fn);
  struct Effect;
  // A one-off effect of after_render() and the scope it runs in.
  struct Once {
    Scope* scope;
    std::function<void()> fn;
  };

  void mark_dirty(Scope& s);
  void queue_effect(std::weak_ptr<Effect> effect);
  void scope_dropped(Scope& s);
  std::shared_ptr<void> root_context(std::type_index t) const {
    auto it = root_contexts_.find(t);
    return it == root_contexts_.end() ? nullptr : it->second;
  }

  struct ElementInfo {
    Node* node;
    ElementId parent;
    Scope* scope;
  };

  // diff.cpp
  std::uint32_t mount(Node& n, ElementId parent, Scope* owner);
  void diff(Node& old, Node& neu, ElementId parent, Scope* owner);
  void diff_children(std::vector<Node>& old, std::vector<Node>& neu, ElementId parent, Scope* owner,
                     bool direct);
  void diff_keyed(std::vector<Node>& old, std::vector<Node>& neu, ElementId parent, Scope* owner);
  void diff_element(Node& old, Node& neu, Scope* owner);
  void replace(Node& old, Node& neu, ElementId parent, Scope* owner);
  void remove(Node& n);
  void unmount(Node& n);
  void rerender(Scope& s);
  std::uint32_t replay(Node& n);
  void emit_element(const Node& n);
  void remove_roots(const Node& n);
  void destroy_scope(Scope* s);
  std::uint32_t push_roots(Node& n);
  ElementId first_root(const Node& n) const;
  ElementId last_root(const Node& n) const;
  Node run_render(Scope& s);

  Executor& ex_;
  Node root_;
  BatchWriter out_;
  bool mounted_ = false;
  ElementId next_id_ = 1;
  std::uint64_t scope_order_ = 0;
  std::unordered_map<ElementId, ElementInfo> elements_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> root_contexts_;
  std::unordered_map<Scope*, std::unique_ptr<Scope>> scopes_;
  std::set<std::pair<std::uint32_t, std::uint64_t>> dirty_order_;
  std::unordered_map<std::uint64_t, Scope*> dirty_;
  std::vector<std::weak_ptr<Effect>> effects_;
  std::vector<Once> once_;
  std::function<std::shared_ptr<MountedElement>(ElementId)> element_factory_;
  std::function<void()> on_render_due_;
};

template <class T>
T* Scope::find_context() {
  for (Scope* s = this; s; s = s->parent_) {
    auto it = s->contexts_.find(std::type_index(typeid(T)));
    if (it != s->contexts_.end()) return static_cast<T*>(it->second.get());
  }
  return static_cast<T*>(rt_.root_context(std::type_index(typeid(T))).get());
}

// ---- hooks: call them in the same order on every render ----

template <class T, class Init>
T& use_hook(Init&& init) {
  return current_scope().hook<T>(std::forward<Init>(init));
}

template <class T>
Signal<T> use_signal(T initial) {
  return use_hook<Signal<T>>([&] { return Signal<T>(std::move(initial)); });
}

template <class F, class T = std::decay_t<std::invoke_result_t<F&>>>
Memo<T> use_memo(F fn) {
  return use_hook<Memo<T>>([&] { return Memo<T>(std::function<T()>(std::move(fn))); });
}

template <class T>
Store<T> use_store(T initial) {
  return use_hook<Store<T>>([&] { return Store<T>(std::move(initial)); });
}

// Runs after the render that created it, then after each render that follows a change
// of what it read. The newest closure is the one that runs.
void use_effect(std::function<void()> fn);

// A callback whose identity stays for the scope's life while its target is the newest
// closure given.
template <class Sig, class F>
Callback<Sig> use_callback(F&& fn) {
  auto& cb = use_hook<Callback<Sig>>([] { return Callback<Sig>(); });
  cb.replace(std::forward<F>(fn));
  return cb;
}

// Runs once in the current scope after the page has applied the render under way (from a
// listener or task: the next render); not at all when the scope is dropped first. Not a hook:
// each call queues one run.
void after_render(std::function<void()> fn);

// Runs when the scope is dropped; the newest closure is the one that runs.
void use_drop(std::function<void()> fn);

template <class T>
void provide_context(T value) {
  current_scope().provide<T>(std::move(value));
}

template <class T>
T* find_context() {
  return current_scope().find_context<T>();
}

template <class T>
std::optional<T> try_use_context() {
  if (auto* v = find_context<T>()) return *v;
  return std::nullopt;
}

template <class T>
T use_context() {
  if (auto* v = find_context<T>()) return *v;
  throw std::logic_error(std::string("no context of type ") + typeid(T).name());
}

// Spawns a task owned by the current scope (see vdom/executor.hpp).
TaskId spawn(Task<void> task);

namespace detail {
template <class T>
Task<void> store_result(Signal<std::optional<T>> into, Task<T> task) {
  into.set(co_await std::move(task));
}
}  // namespace detail

// An asynchronous value: after the render, run(deps()) starts as a task of the scope;
// when what deps() read changes, the run in progress is cancelled and a new one starts.
// The signal holds no value until the first run ends, then the latest finished run's.
template <class D, class T>
Signal<std::optional<T>> use_resource(std::function<D()> deps, std::function<Task<T>(D)> run) {
  auto value = use_signal<std::optional<T>>(std::nullopt);
  auto running = use_hook<std::shared_ptr<TaskId>>([] { return std::make_shared<TaskId>(0); });
  use_effect([value, running, deps = std::move(deps), run = std::move(run)] {
    D d = deps();
    if (*running) Executor::current().cancel(*running);
    *running = spawn(detail::store_result<T>(value, run(std::move(d))));
  });
  return value;
}

}  // namespace vdom
