// Window-wide input for one component: each relevant window event becomes a small JSON message
// on the evaluation's channel `vexa`. Every listener is kept on `window` under a name carrying
// the hook id, so the removal script can take exactly these listeners away again.
const ID = {};
const KINDS = ["keydown", "keyup", "mouseup", "mousemove", "pointermove", "pointerup", "pointercancel", "focus"];
const MODIFIERS = ["MetaLeft", "MetaRight", "ControlLeft", "ControlRight", "ShiftLeft", "ShiftRight", "AltLeft", "AltRight"];
const MAC = /Mac/.test(navigator.platform);
const name = (kind) => "_" + ID + "_" + kind;

function textLike(el) {
  if (!el) return false;
  if (el.tagName === "INPUT") return !["range", "checkbox", "radio", "button"].includes(el.type);
  return el.tagName === "TEXTAREA";
}

// A control that Enter and Space can work as a click does: a button, or an element that takes
// the focus in the Tab order or by its role (a row, a tab, an entry of a list or menu). A card,
// a text field and a slider are none.
const PRESS_ROLES = ["button", "tab", "option", "menuitem", "menuitemcheckbox", "menuitemradio", "switch", "checkbox", "radio", "link"];
function pressable(el) {
  if (!(el instanceof HTMLElement) || !el.isConnected) return false;
  if (el.tagName === "BUTTON") return !el.disabled;
  if (el.tagName === "INPUT") return ["button", "submit", "reset", "checkbox", "radio"].includes(el.type) && !el.disabled;
  if (el.isContentEditable || ["TEXTAREA", "SELECT"].includes(el.tagName)) return false;
  if (el.getAttribute("aria-disabled") === "true") return false;
  return el.getAttribute("tabindex") === "0" || PRESS_ROLES.includes(el.getAttribute("role"));
}

// Whether the browser presses this control itself on that key: a button on Enter and Space, a
// check box or radio button on Space.
function pressesItself(el, code) {
  if (el.tagName === "BUTTON") return true;
  if (el.tagName !== "INPUT") return false;
  return ["checkbox", "radio"].includes(el.type) ? code === "Space" : true;
}

let moveAfterUp = false;
const listeners = {
  keydown(e) {
    const active = document.activeElement;
    const typing = !!active && (textLike(active) || active.isContentEditable);
    // The keypad's Enter is Enter to every key of the window.
    const code = e.code === "NumpadEnter" ? "Enter" : e.code;
    const pressing = !typing && (code === "Space" || code === "Enter") && window._kvTakesKeys(e);
    const keptFromPage = code === "Space" || code === "ArrowUp" || code === "ArrowDown" || code === "Enter";
    if (!typing && !pressing && keptFromPage) e.preventDefault();
    if (typing && (code === "Space" || code === "Enter")) return;
    const ctrl = MAC ? e.metaKey : e.ctrlKey;
    const meta = MAC ? e.ctrlKey : e.metaKey;
    // Command+Backspace would delete the line on a Mac; Ctrl+Backspace elsewhere deletes a word
    // and keeps doing so.
    if (MAC && typing && ctrl && code === "Backspace") e.preventDefault();
    if (ctrl && !e.shiftKey && !e.altKey && ["Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "KeyU"].includes(code))
      e.preventDefault();
    if (e.repeat && (ctrl || meta || e.altKey || (code !== "ArrowUp" && code !== "ArrowDown"))) return;
    vexa.send({ type: "keydown", code, ctrl, shift: e.shiftKey, alt: e.altKey, meta, typing, pressing });
  },
  keyup(e) {
    vexa.send({ type: "keyup", code: e.code });
  },
  mouseup(e) {
    moveAfterUp = true;
    vexa.send({ type: "mouseup", button: e.button });
  },
  mousemove(e) {
    if (e.buttons === 0) {
      if (!moveAfterUp) return;
      moveAfterUp = false;
    }
    vexa.send({ type: "mousemove", pageX: e.pageX, pageY: e.pageY });
  },
  // Touch and pen drags send no mouse moves, and a second finger no mouse events at all.
  pointermove(e) {
    if (e.pointerType === "mouse") return;
    vexa.send({ type: "mousemove", pageX: e.pageX, pageY: e.pageY, pointerId: e.pointerId, pointerType: e.pointerType });
  },
  pointerup(e) {
    if (e.pointerType === "mouse") return;
    vexa.send({ type: "mouseup", button: 0, pointerId: e.pointerId });
  },
  pointercancel(e) {
    if (e.pointerType === "mouse") return;
    vexa.send({ type: "pointercancel", pointerId: e.pointerId });
  },
  // Modifiers released while the window was in the background must not stay down.
  focus() {
    for (const code of MODIFIERS) vexa.send({ type: "keyup", code });
  },
};
for (const kind of KINDS) {
  window[name(kind)] = listeners[kind];
  window.addEventListener(kind, listeners[kind]);
}

window._seekRafUsers = (window._seekRafUsers || 0) + 1;
if (window._seekRafUsers === 1) {
  // The page's own listeners, shared by every hook; the last hook's removal takes them away.
  const shared = [];
  const listen = (target, kind, listener, capture) => {
    shared.push([target, kind, listener, capture]);
    target.addEventListener(kind, listener, capture);
  };
  window._kvPageListeners = shared;

  // A press outside any field takes the focus from a text field, so window keys work again.
  listen(window, "mousedown", (e) => {
    const active = document.activeElement;
    const target = e.target;
    if (!textLike(active) || !(target instanceof Element) || target === active) return;
    if (target.closest("input, textarea, select, label, [contenteditable], [data-keep-focus]")) return;
    active.blur();
  }, true);

  // Enter and Space work the focused control as a click does only where the keyboard put the
  // focus (the last input before it moved was a key, so the focus a list or menu worked by keys
  // gives back counts too), or where a card or an open list holds it; after a pointer
  // press they stay the window's. The root's `data-key-focus` says so, and the focus ring is
  // drawn by it alone, so the ring and the keys always agree.
  let byKeys = false;
  let marked = null;
  // How each control last held the focus, by the keys or not, kept in step while it holds it: a
  // control removed with the focus sends no focus-out. A card that gives the focus back
  // (`_kvGivingBack` names the control that had it while it does) gives it as that control held
  // it, so a switch clicked before Space asked "Start Measurement" is still the pointer's after
  // Enter answered, and a control standing in for a gone one takes no mark of its own from before.
  const heldByKeys = new WeakMap();
  const root = document.documentElement;
  const inCard = (el) => !!el.closest('[aria-modal="true"]');
  const inList = (el) => {
    for (let p = el; p; p = p.parentElement) if (p._kvKeys) return true;
    return false;
  };
  const mark = (el) => {
    marked = el;
    const active = document.activeElement;
    if (active && active !== document.body) heldByKeys.set(active, active === el);
    if (root.hasAttribute("data-key-focus") !== !!el) root.toggleAttribute("data-key-focus", !!el);
  };
  window._kvTakesKeys = (e) => {
    const active = document.activeElement;
    return !e.ctrlKey && !e.altKey && !e.metaKey && active === marked && pressable(active);
  };
  listen(window, "keydown", (e) => {
    byKeys = true;
    // Escape hands a control the keyboard focused outside a card back to the window's keys.
    if (e.code === "Escape" && marked && !inCard(marked) && !inList(marked)) mark(null);
  }, true);
  // A pointer press hands the keys back to the window, even on the control that had the focus.
  for (const kind of ["mousedown", "pointerdown"])
    listen(window, kind, () => {
      byKeys = false;
      if (marked && !inCard(marked) && !inList(marked)) mark(null);
    }, true);
  listen(document, "focusin", (e) => {
    const el = e.target;
    const before = window._kvGivingBack ? heldByKeys.get(window._kvGivingBack) : undefined;
    const keys = before === undefined ? byKeys : before;
    mark(pressable(el) && (keys || inCard(el) || inList(el)) ? el : null);
  }, true);
  listen(document, "focusout", (e) => {
    heldByKeys.set(e.target, marked === e.target);
    if (!e.relatedTarget) mark(null);
  }, true);
  // A control the browser does not press itself gets the click here, once, after the page's own
  // listeners had the key; those that handle it stop it.
  listen(window, "keydown", (e) => {
    const code = e.code === "NumpadEnter" ? "Enter" : e.code;
    if ((code !== "Enter" && code !== "Space") || !window._kvTakesKeys(e)) return;
    const active = document.activeElement;
    if (pressesItself(active, code)) return;
    e.preventDefault();
    if (!e.repeat) active.click();
  }, false);
  // Left and Right on a page tab select the tab beside it, as tab lists do.
  listen(window, "keydown", (e) => {
    if ((e.code !== "ArrowLeft" && e.code !== "ArrowRight") || e.ctrlKey || e.altKey || e.metaKey) return;
    const tab = document.activeElement;
    const list = tab && tab.getAttribute("role") === "tab" && tab.closest('[role="tablist"]');
    if (!list) return;
    const tabs = [...list.querySelectorAll('[role="tab"]')].filter((t) => pressable(t) && t.getClientRects().length > 0);
    const at = tabs.indexOf(tab);
    const next = tabs[at + (e.code === "ArrowRight" ? 1 : -1)];
    e.preventDefault();
    if (at < 0 || !next) return;
    next.focus();
    next.click();
  }, false);
}

// The channel stays open while the listeners post into it; the removal script ends the wait.
await new Promise((resolve) => {
  window[name("end")] = resolve;
});
