/*
 * Carries changes from values to the page. A write marks scopes dirty or queues effects; render()
 * first runs waiting effects, then mounts the tree or renders dirty scopes again, and returns the
 * edits as one batch. handle_event() goes the other way, taking a page event up the element
 * parents to listeners, whose writes can start the cycle again. Component code runs with its scope
 * set as current, which is how hooks and spawn() find their owner.
 */
#include "vdom/runtime.hpp"

#include "src/logging/logging.hpp"

namespace vdom {

// The effect hook owns it and the runtime's queue holds only a weak pointer, so dropping the scope
// also discards a waiting run.
struct Runtime::Effect final : Observer, std::enable_shared_from_this<Effect> {
  std::function<void()> fn;
  Runtime* rt = nullptr;
  Scope* scope = nullptr;
  bool queued = false;
  void changed() override {
    // Stays set until run_effects() takes the effect, so three changes before then give one run.
    if (queued) return;
    queued = true;
    rt->queue_effect(weak_from_this());
  }
  void run() { track(fn); }
};

namespace {

const logging::Module log{"vdom"};

struct ScopeGuard {
  Scope* outer;
  explicit ScopeGuard(Scope* s) : outer(std::exchange(detail::current_scope(), s)) {}
  ~ScopeGuard() { detail::current_scope() = outer; }
};

}  // namespace

// ---- Scope ----

Scope::Scope(Runtime& rt, Scope* parent, ElementId parent_element, std::shared_ptr<ComponentDef> def)
    : rt_(rt),
      parent_(parent),
      parent_element_(parent_element),
      height_(parent ? parent->height_ + 1 : 0),
      order_(rt.scope_order_++),
      def_(std::move(def)),
      handlers_(def_->part_of_parent() && parent ? parent->handlers_ : this) {}

Scope::~Scope() = default;

void Scope::Reader::changed() { scope.rt_.mark_dirty(scope); }

TaskId Scope::spawn(Task<void> task) {
  // Forgets finished tasks first, or the list would grow for as long as the scope lives.
  std::erase_if(tasks_, [this](TaskId id) { return !rt_.executor().alive(id); });
  TaskId id = rt_.executor().spawn(std::move(task), this);
  tasks_.push_back(id);
  return id;
}

Scope& current_scope() {
  Scope* s = detail::current_scope();
  if (!s) throw std::logic_error("no component scope is current");
  return *s;
}

TaskId spawn(Task<void> task) {
  if (Scope* s = detail::current_scope()) return s->spawn(std::move(task));
  return Executor::current().spawn(std::move(task));
}

void use_effect(std::function<void()> fn) {
  Scope& s = current_scope();
  auto& e = s.hook<std::shared_ptr<Runtime::Effect>>([&] {
    auto st = std::make_shared<Runtime::Effect>();
    st->rt = &s.runtime();
    st->scope = &s;
    st->changed();  // first run after this render
    return st;
  });
  // Replaced on each render, so a waiting run uses the newest captures; a new closure alone does
  // not queue a run.
  e->fn = std::move(fn);
}

void after_render(std::function<void()> fn) {
  Scope& s = current_scope();
  s.runtime().once_.push_back({&s, std::move(fn)});
  if (s.runtime().on_render_due_) s.runtime().on_render_due_();
}

void use_drop(std::function<void()> fn) {
  Scope& s = current_scope();
  auto& cell = s.hook<std::shared_ptr<std::function<void()>>>([&] {
    auto c = std::make_shared<std::function<void()>>();
    s.on_drop([c] {
      if (*c) (*c)();
    });
    return c;
  });
  *cell = std::move(fn);
}

// ---- Runtime ----

Runtime::Runtime(Executor& ex, Node root) : ex_(ex), root_(std::move(root)) {}

Runtime::~Runtime() {
  if (mounted_) unmount(root_);
  scopes_.clear();
}

void Runtime::mark_dirty(Scope& s) {
  if (s.dirty_) return;
  s.dirty_ = true;
  // Sorted by height, then creation order: {1, 9} comes before {2, 4}, so a parent created later
  // than some deeper scope still renders first.
  dirty_order_.insert({s.height_, s.order_});
  dirty_[s.order_] = &s;
  if (on_render_due_) on_render_due_();
}

void Runtime::queue_effect(std::weak_ptr<Effect> effect) {
  effects_.push_back(std::move(effect));
  if (on_render_due_) on_render_due_();
}

void Runtime::scope_dropped(Scope& s) {
  if (!s.dirty_) return;
  dirty_order_.erase({s.height_, s.order_});
  dirty_.erase(s.order_);
  s.dirty_ = false;
}

void Runtime::destroy_scope(Scope* s) {
  {
    // Drop callbacks run first, while the hooks, tasks and rendered tree still exist. The dirty
    // mark and one-off effects are cleared after them because a callback may add either. Erasing
    // from scopes_ frees s, so it comes last.
    ScopeGuard guard(s);
    for (auto& d : s->drops_) d();
  }
  for (TaskId id : s->tasks_) ex_.cancel(id);
  if (s->rendered_) unmount(*s->rendered_);
  scope_dropped(*s);
  std::erase_if(once_, [s](const Once& o) { return o.scope == s; });
  s->reader_.unsubscribe_all();
  scopes_.erase(s);
}

Node Runtime::run_render(Scope& s) {
  ScopeGuard guard(&s);
  s.hook_index_ = 0;
  Node n = s.reader_.track([&] { return s.def_->render(); });
  s.rendered_once_ = true;
  return n;
}

void Runtime::rerender(Scope& s) {
  // Clears the mark before rendering so that a write made during the render can mark the scope
  // again.
  scope_dropped(s);
  auto fresh = std::make_unique<Node>(run_render(s));
  diff(*s.rendered_, *fresh, s.parent_element_, &s);
  s.rendered_ = std::move(fresh);
}

void Runtime::run_effects() {
  // Works on a list taken out of the member: effects queued by these runs wait for the next call.
  auto pending = std::move(effects_);
  effects_.clear();
  for (auto& w : pending) {
    auto e = w.lock();
    if (!e || !e->queued) continue;
    // Cleared before the run, so a write by the effect to something it has read can queue it
    // again.
    e->queued = false;
    ScopeGuard guard(e->scope);
    e->run();
  }
  auto once = std::exchange(once_, {});
  for (auto& o : once) {
    ScopeGuard guard(o.scope);
    o.fn();
  }
}

std::vector<std::uint8_t> Runtime::render() {
  run_effects();
  if (!mounted_) {
    mounted_ = true;
    std::uint32_t n = mount(root_, 0, nullptr);
    out_.code(op::append_to);
    out_.number(0);
    out_.number(n);
  }
  // Parents first: a parent's render may render its children or drop them.
  for (int passes = 0; !dirty_order_.empty(); ++passes) {
    if (passes > 100000) {
      log.error("components keep marking each other for render; stopping this render");
      break;
    }
    // Looked up afresh on each pass, since a render can add marks or remove them.
    auto first = *dirty_order_.begin();
    rerender(*dirty_.at(first.second));
  }
  return out_.finish();
}

std::vector<std::uint8_t> Runtime::render_full() {
  // The page may still receive batches sent before this one: it starts from an empty root.
  if (!mounted_) {
    out_.code(op::clear_root);
    return render();
  }
  render();  // bring the tree up to date; the old page is gone
  out_.code(op::clear_root);
  std::uint32_t n = replay(root_);
  out_.code(op::append_to);
  out_.number(0);
  out_.number(n);
  return out_.finish();
}

bool Runtime::handle_event(const EventRecord& record, std::any native) {
  if (!elements_.contains(record.element)) return false;
  Event ev(record.name, record.element, record.bubbles, record.data);
  if (record.name == "mounted" && element_factory_) {
    ev.set_mounted(element_factory_(record.element));
    if (!native.has_value()) native = ev.mounted();
  }
  ev.native() = std::move(native);
  // One write batch for every listener the event reaches: what they change settles once.
  batch([&] {
    ElementId id = record.element;
    // Follows parent ids to the root: for element 7 inside 3 inside the root, it visits 7 and 3,
    // then 0 ends the walk.
    while (id != 0) {
      auto it = elements_.find(id);
      if (it == elements_.end()) break;
      ElementInfo info = it->second;
      std::vector<std::function<void(Event&)>> handlers;
      for (auto& l : info.node->listeners)
        if (l.name == record.name) handlers.push_back(l.handler);
      if (!handlers.empty()) {
        ScopeGuard guard(info.scope ? info.scope->handlers_ : nullptr);
        for (auto& h : handlers)
          if (h) h(ev);
      }
      // Checked once per element: stopping propagation still lets this element's remaining
      // listeners run, but none of its ancestors'.
      if (!ev.propagates()) break;
      id = info.parent;
    }
  });
  return ev.default_prevented();
}

}  // namespace vdom
