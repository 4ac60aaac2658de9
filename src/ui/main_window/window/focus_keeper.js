// Keeps the keyboard's place in the window outside cards, once per page, after the focus trail
// of the cards (modal_focus.js), whose stand-ins and hand-over it uses:
// - a control that goes, or is hidden or disabled, while it holds the focus (a window key hid its
//   pane, locked its stepper, put other cards in its form's place) hands the focus to the control
//   now at its place, else the nearest one still shown and enabled, as it held it; a part of the
//   page that takes the focus itself when it is lost (the Align panel) may take it from that
//   stand-in, `_kvStandIn`, while it holds it;
// - Tab and Shift+Tab go on from where the focus last was: from nothing (a stepper's Enter took
//   it, a card gave it back to nobody) and from a control a click focused, which the web view
//   would not leave backwards;
// - a focused control that a new layout moves out of its list's view (the cards above it grew)
//   is brought back into it, when it was in view before.
if (!window._kvFocusKeeper) {
  window._kvFocusKeeper = true;
  const focusable = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';
  const usable = (el) =>
    el.isConnected && !el.disabled && !el.closest("[inert]") && el.getClientRects().length > 0;
  const apart = (el) => !!el.closest('[aria-modal="true"], [role="menu"], [role="listbox"]');
  const lost = () => !document.activeElement || document.activeElement === document.body;
  const cardOpen = () =>
    [...document.querySelectorAll('[aria-modal="true"]')].some((c) => !c.closest("[inert]"));
  const stops = () => [...document.querySelectorAll(focusable)].filter((el) => usable(el) && !apart(el));

  // Where a control stands in the page, or stood when it is gone: a point before its start
  // tag, under the nearest of its old ancestors still in the page.
  const pointOf = (el) => {
    const point = document.createRange();
    if (el.isConnected) {
      point.setStart(el, 0);
      return point;
    }
    const steps = window._focusPlace(el) || [];
    const kept = steps.find(([parent]) => parent.isConnected);
    if (!kept) return null;
    const [parent, at] = kept;
    const now = parent.children[at];
    point.setStart(parent, now ? Array.prototype.indexOf.call(parent.childNodes, now) : parent.childNodes.length);
    return point;
  };
  // The tab stop after (or before) a control's place.
  const beside = (el, back) => {
    const point = pointOf(el);
    if (!point) return null;
    const all = stops().filter((s) => s !== el);
    if (back) return all.filter((s) => point.comparePoint(s, 0) < 0).pop() || null;
    return all.find((s) => point.comparePoint(s, 0) > 0) || null;
  };
  // The nearest control to a gone one: in the smallest part of the page around its place that
  // holds any, the first after the place, else the last before it.
  const nearest = (el) => {
    const point = pointOf(el);
    if (!point) return null;
    const all = stops().filter((s) => s !== el);
    for (let box = point.startContainer; box; box = box.parentElement) {
      const near = all.filter((s) => box.contains(s));
      if (near.length > 0) return near.find((s) => point.comparePoint(s, 0) > 0) || near[near.length - 1];
    }
    return null;
  };

  // `held`: the control outside cards and lists that has the focus, until it gives it up (a
  // blur, the window put in the background), not when it goes; `last`: where the focus last was.
  let held = null;
  let last = null;
  document.addEventListener("focusin", (e) => {
    if (e.target !== window._kvStandIn) window._kvStandIn = null;
    held = apart(e.target) ? null : e.target;
    if (held) last = held;
  }, true);
  document.addEventListener("focusout", (e) => {
    if (!e.relatedTarget && e.target === held && usable(held)) held = null;
  }, true);

  new MutationObserver((changes) => {
    if (!held) return;
    if (held.isConnected && !changes.some((c) => c.type === "attributes" && c.target.contains(held))) return;
    if (usable(held) || !(lost() || document.activeElement === held) || cardOpen()) return;
    const gone = held;
    held = null;
    const next = window._focusStandIn(gone) || nearest(gone);
    if (!next || next === gone) return;
    window._kvStandIn = next;
    window._focusGiveBack(next, gone);
  }).observe(document.documentElement, {
    childList: true,
    subtree: true,
    attributeFilter: ["disabled", "hidden", "inert", "class", "style"],
  });

  document.addEventListener("keydown", (e) => {
    if (e.code !== "Tab" || e.ctrlKey || e.altKey || e.metaKey || cardOpen()) return;
    const from = lost() ? last : e.shiftKey ? document.activeElement : null;
    if (!from || apart(from)) return;
    const next = beside(from, e.shiftKey);
    if (!next) return;
    e.preventDefault();
    next.focus();
  }, true);

  const scrollerOf = (el) => {
    for (let p = el.parentElement; p; p = p.parentElement) {
      const overflow = getComputedStyle(p).overflowY;
      if (overflow === "auto" || overflow === "scroll") return p;
    }
    return null;
  };
  const inView = (el, box) => {
    const r = el.getBoundingClientRect();
    const b = box.getBoundingClientRect();
    return r.top >= b.top - 0.5 && r.bottom <= b.bottom + 0.5;
  };
  // The focused control, its list, and whether it was in the list's view: a scroll by the user
  // that took it out leaves it out.
  let watched = null;
  const sizes = new ResizeObserver(() => {
    if (!watched || document.activeElement !== watched.el || !watched.el.isConnected) return;
    if (watched.shown && !inView(watched.el, watched.box)) watched.el.scrollIntoView({ block: "nearest" });
    watched.shown = inView(watched.el, watched.box);
  });
  document.addEventListener("focusin", (e) => {
    sizes.disconnect();
    const box = scrollerOf(e.target);
    watched = box ? { el: e.target, box, shown: true } : null;
    if (!box) return;
    sizes.observe(box);
    for (const part of box.children) sizes.observe(part);
  }, true);
  document.addEventListener("scroll", (e) => {
    if (watched && e.target === watched.box) watched.shown = inView(watched.el, watched.box);
  }, true);
}
