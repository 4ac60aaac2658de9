// Page-side interpreter of the element tree: applies the edit batches of vdom/FORMAT.md
// to the document, listens for events on behalf of the native side and serialises them.
// EditOp, the table of operation codes, is generated from vdom/format.hpp and embedded
// ahead of this script.
class Interpreter {
  constructor(root) {
    this.nodes = new Map();
    this.stack = [];
    this.delegated = new Set();
    this.mountedQueue = [];
    this.resizeObserver = null;
    this.decoder = new TextDecoder();
    this.onEvent = (e) => this.handleEvent(e);
    if (root) this.initialize(root);
  }

  initialize(root) {
    if (this.root) for (const name of this.delegated) this.root.removeEventListener(name, this.onEvent, true);
    this.root = root;
    this.nodes = new Map([[0, root]]);
    this.delegated = new Set();
    this.stack = [];
    root.__vid = 0;
  }

  // Applies one batch (ArrayBuffer or Uint8Array).
  run(bytes) {
    const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    let p = 0;
    this.stack = [];
    const num = () => {
      let v = 0, shift = 0, byte;
      do {
        byte = b[p++];
        v += (byte & 0x7f) * 2 ** shift;
        shift += 7;
      } while (byte & 0x80);
      return v;
    };
    const str = () => {
      const n = num();
      const s = this.decoder.decode(b.subarray(p, p + n));
      p += n;
      return s;
    };
    const pop = (n) => this.stack.splice(this.stack.length - n, n);
    const node = (id) => this.nodes.get(id);
    // The browser takes the focus from a node it moves (a keyed child the diff moved); it goes
    // back to the element that had it.
    const place = (nodes, insert) => {
      const focused = document.activeElement;
      const moved = focused && focused !== document.body && nodes.some((n) => n.contains(focused));
      insert(nodes);
      if (moved && document.activeElement !== focused && focused.isConnected) focused.focus({ preventScroll: true });
    };
    const created = (id, n) => {
      n.__vid = id;
      this.nodes.set(id, n);
      this.stack.push(n);
    };
    for (;;) {
      const op = b[p++];
      switch (op) {
        case EditOp.create_element: { const id = num(); created(id, document.createElement(str())); break; }
        case EditOp.create_element_ns: { const id = num(); const tag = str(); created(id, document.createElementNS(str(), tag)); break; }
        case EditOp.create_text: { const id = num(); created(id, document.createTextNode(str())); break; }
        case EditOp.create_placeholder: created(num(), document.createComment("")); break;
        case EditOp.append_children: { const kids = pop(num()); this.stack[this.stack.length - 1].append(...kids); break; }
        case EditOp.append_to: { const n = node(num()); place(pop(num()), (nodes) => n.append(...nodes)); break; }
        case EditOp.insert_before: { const n = node(num()); place(pop(num()), (nodes) => n.before(...nodes)); break; }
        case EditOp.insert_after: { const n = node(num()); place(pop(num()), (nodes) => n.after(...nodes)); break; }
        case EditOp.push: this.stack.push(node(num())); break;
        case EditOp.remove: { const n = node(num()); this.forget(n); n.remove(); break; }
        case EditOp.set_attribute: { const n = node(num()); const name = str(); this.setAttribute(n, name, str()); break; }
        case EditOp.set_attribute_ns: { const n = node(num()); const name = str(); const ns = str(); n.setAttributeNS(ns, name, str()); break; }
        case EditOp.remove_attribute: this.removeAttribute(node(num()), str()); break;
        case EditOp.remove_attribute_ns: { const n = node(num()); const name = str(); n.removeAttributeNS(str(), name); break; }
        case EditOp.set_text: { const n = node(num()); n.textContent = str(); break; }
        case EditOp.set_inner_html: { const n = node(num()); for (const c of n.childNodes) this.forget(c); n.innerHTML = str(); break; }
        case EditOp.new_listener: this.listen(node(num()), str()); break;
        case EditOp.remove_listener: this.unlisten(node(num()), str()); break;
        case EditOp.clear_root: {
          for (const c of [...this.root.childNodes]) { this.forget(c); c.remove(); }
          this.stack = [];
          break;
        }
        case EditOp.end_of_batch: this.afterBatch(); return;
        default: throw new Error("unknown edit operation " + op + " at byte " + (p - 1));
      }
    }
  }

  forget(n) {
    if (n.__vid !== undefined && this.nodes.get(n.__vid) === n) this.nodes.delete(n.__vid);
    if (n.__vl && n.__vl.has("resize") && this.resizeObserver) this.resizeObserver.unobserve(n);
    for (const c of n.childNodes) this.forget(c);
  }

  setAttribute(n, name, value) {
    switch (name) {
      case "value": if (n.value !== value) n.value = value; break;
      case "checked": case "selected": case "indeterminate": n[name] = value !== "false"; break;
      case "initial_value": n.defaultValue = value; break;
      case "initial_checked": n.defaultChecked = value !== "false"; break;
      case "initial_selected": n.defaultSelected = value !== "false"; break;
      default: n.setAttribute(name, value);
    }
  }

  removeAttribute(n, name) {
    switch (name) {
      case "value": n.value = ""; break;
      case "checked": case "selected": case "indeterminate": n[name] = false; break;
      case "initial_value": n.removeAttribute("value"); break;
      case "initial_checked": n.removeAttribute("checked"); break;
      case "initial_selected": n.removeAttribute("selected"); break;
      default: n.removeAttribute(name);
    }
  }

  listen(n, name) {
    (n.__vl ||= new Set()).add(name);
    if (name === "mounted") {
      this.mountedQueue.push(n);
    } else if (name === "resize") {
      this.resizeObserver ||= new ResizeObserver((entries) => {
        for (const entry of entries) {
          const t = entry.target;
          if (!t.__vl || !t.__vl.has("resize") || this.nodes.get(t.__vid) !== t) continue;
          const r = entry.contentRect;
          this.sendSerializedEvent({ name: "resize", element: t.__vid, bubbles: false, data: { width: r.width, height: r.height } });
        }
      });
      this.resizeObserver.observe(n);
    } else if (!this.delegated.has(name)) {
      // One capturing listener on the root sees every event below it, bubbling or not.
      this.delegated.add(name);
      this.root.addEventListener(name, this.onEvent, true);
    }
  }

  unlisten(n, name) {
    if (n.__vl) n.__vl.delete(name);
    if (name === "resize" && this.resizeObserver) this.resizeObserver.unobserve(n);
  }

  afterBatch() {
    const queue = this.mountedQueue;
    this.mountedQueue = [];
    for (const n of queue) {
      if (!n.isConnected || this.nodes.get(n.__vid) !== n || !n.__vl.has("mounted")) continue;
      this.sendSerializedEvent({ name: "mounted", element: n.__vid, bubbles: false, data: {} });
    }
  }

  handleEvent(e) {
    const name = e.type;
    const bubbles = e.bubbles && !Interpreter.nonBubbling.has(name);
    let n = e.target;
    while (n && !(n.__vl && n.__vl.has(name) && this.nodes.get(n.__vid) === n)) {
      if (!bubbles || n === this.root) return;
      n = n.parentNode;
    }
    if (!n) return;
    const body = { name, element: n.__vid, bubbles, data: Interpreter.serialize(e, n) };
    if (this.sendSerializedEvent(body)) e.preventDefault();
  }

  // Replaced by the host: hands one event record to the native side and answers whether
  // to prevent the default action.
  sendSerializedEvent(body) {
    return false;
  }

  static serialize(e, listener) {
    const mouse = (e) => ({
      altKey: e.altKey, button: e.button, buttons: e.buttons, clientX: e.clientX, clientY: e.clientY,
      ctrlKey: e.ctrlKey, metaKey: e.metaKey, offsetX: e.offsetX, offsetY: e.offsetY, pageX: e.pageX,
      pageY: e.pageY, screenX: e.screenX, screenY: e.screenY, shiftKey: e.shiftKey,
    });
    if (typeof PointerEvent !== "undefined" && e instanceof PointerEvent) {
      return Object.assign(mouse(e), {
        pointerId: e.pointerId, pointerType: e.pointerType, width: e.width, height: e.height,
        pressure: e.pressure, tiltX: e.tiltX, tiltY: e.tiltY, isPrimary: e.isPrimary,
      });
    }
    if (e instanceof WheelEvent) {
      return Object.assign(mouse(e), { deltaX: e.deltaX, deltaY: e.deltaY, deltaZ: e.deltaZ, deltaMode: e.deltaMode, wheelDeltaY: e.wheelDeltaY || 0 });
    }
    if (typeof DragEvent !== "undefined" && e instanceof DragEvent) {
      const files = e.dataTransfer ? Array.from(e.dataTransfer.files || [], (f) => f.name) : [];
      return Object.assign(mouse(e), { files });
    }
    if (e instanceof MouseEvent) return mouse(e);
    if (e instanceof KeyboardEvent) {
      return {
        key: e.key, code: e.code, location: e.location, repeat: e.repeat, isComposing: e.isComposing,
        altKey: e.altKey, ctrlKey: e.ctrlKey, metaKey: e.metaKey, shiftKey: e.shiftKey,
      };
    }
    if (Interpreter.formEvents.has(e.type)) {
      const t = e.target;
      const data = { value: t && t.value !== undefined ? String(t.value) : "" };
      if (t && (t.type === "checkbox" || t.type === "radio")) data.checked = t.checked;
      const form = listener instanceof HTMLFormElement ? listener : null;
      if (form) {
        const values = {};
        for (const [k, v] of new FormData(form)) (values[k] ||= []).push(typeof v === "string" ? v : v.name);
        data.values = values;
      }
      return data;
    }
    if (e.type === "scroll") {
      const t = e.target === document ? document.scrollingElement : e.target;
      return {
        scrollTop: t.scrollTop, scrollLeft: t.scrollLeft, scrollWidth: t.scrollWidth,
        scrollHeight: t.scrollHeight, clientWidth: t.clientWidth, clientHeight: t.clientHeight,
      };
    }
    return {};
  }

  // Element services (answers of the native side's element queries).
  html(id) {
    const n = this.nodes.get(id);
    return n instanceof HTMLElement ? n : null;
  }
  getClientRect(id) {
    const n = this.html(id);
    if (!n) return undefined;
    const r = n.getBoundingClientRect();
    return { type: "GetClientRect", origin: [r.x, r.y], size: [r.width, r.height] };
  }
  getScrollLeft(id) { const n = this.html(id); return n ? n.scrollLeft : undefined; }
  getScrollTop(id) { const n = this.html(id); return n ? n.scrollTop : undefined; }
  getScrollWidth(id) { const n = this.html(id); return n ? n.scrollWidth : undefined; }
  getScrollHeight(id) { const n = this.html(id); return n ? n.scrollHeight : undefined; }
  scrollTo(id, options) {
    const n = this.html(id);
    if (!n) return false;
    n.scrollIntoView({ behavior: options.behavior, block: options.vertical, inline: options.horizontal });
    return true;
  }
  scroll(id, x, y, behavior) {
    const n = this.html(id);
    if (!n) return false;
    n.scrollTo({ left: x, top: y, behavior });
    return true;
  }
  setFocus(id, focus) {
    const n = this.html(id);
    if (!n) return false;
    if (focus) n.focus();
    else n.blur();
    return true;
  }
}

Interpreter.nonBubbling = new Set([
  "mouseenter", "mouseleave", "pointerenter", "pointerleave", "focus", "blur", "load", "error",
  "scroll", "scrollend", "toggle", "mounted", "resize", "gotpointercapture", "lostpointercapture",
]);
Interpreter.formEvents = new Set(["input", "change", "submit", "reset", "invalid"]);
window.Interpreter = Interpreter;
