// Takes one hook's window listeners away again and ends its listener script, which closes the
// script's channel. On a page that never had them (a reloaded one) it changes nothing.
const ID = {};
const KINDS = ["keydown", "keyup", "mouseup", "mousemove", "pointermove", "pointerup", "pointercancel", "focus"];
const name = (kind) => "_" + ID + "_" + kind;
const end = window[name("end")];
if (end) {
  for (const kind of KINDS) {
    window.removeEventListener(kind, window[name(kind)]);
    delete window[name(kind)];
  }
  delete window[name("end")];
  window._seekRafUsers = Math.max(0, (window._seekRafUsers || 0) - 1);
  if (window._seekRafUsers === 0 && window._kvPageListeners) {
    for (const [target, kind, listener, capture] of window._kvPageListeners)
      target.removeEventListener(kind, listener, capture);
    delete window._kvPageListeners;
    delete window._kvTakesKeys;
    document.documentElement.removeAttribute("data-key-focus");
  }
  end();
}
