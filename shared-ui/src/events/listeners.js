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

// A button of an open modal dialog answers Enter and Space itself, as buttons do: a window key
// taken for those would act on the dialog whatever button the user had moved to.
function pressable(el) {
  if (!el || !el.closest('[aria-modal="true"]')) return false;
  if (el.tagName === "BUTTON") return !el.disabled;
  return el.tagName === "INPUT" && ["button", "checkbox", "radio", "submit", "reset"].includes(el.type);
}

let moveAfterUp = false;
const listeners = {
  keydown(e) {
    const active = document.activeElement;
    const typing = !!active && (textLike(active) || active.isContentEditable);
    const code = e.code;
    const pressing = !typing && (code === "Space" || code === "Enter") && pressable(active);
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
  // A press outside any field takes the focus from a text field, so window keys work again.
  window._blurOnMousedown = (e) => {
    const active = document.activeElement;
    const target = e.target;
    if (!textLike(active) || !(target instanceof Element) || target === active) return;
    if (target.closest("input, textarea, select, label, [contenteditable], [data-keep-focus]")) return;
    active.blur();
  };
  window.addEventListener("mousedown", window._blurOnMousedown, true);
}

// The channel stays open while the listeners post into it; the removal script ends the wait.
await new Promise((resolve) => {
  window[name("end")] = resolve;
});
