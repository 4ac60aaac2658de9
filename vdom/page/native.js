// The shell's wiring of the interpreter: the edit channel (a WebSocket carrying batches,
// acknowledged by empty binary messages), synchronous events, IPC messages and the system's
// open panel for file inputs.
function utf8Base64(text) {
  const bytes = new TextEncoder().encode(text);
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

class NativeInterpreter extends Interpreter {
  constructor(baseUrl, headless) {
    super(null);
    this.baseUrl = baseUrl;
    this.headless = headless;
    this.queued = [];
    this.ws = null;
  }

  initialize(root) {
    super.initialize(root);
    this.ipc = window.ipc;
    // A file input cannot open a panel inside the web view: the shell shows one instead.
    root.addEventListener("click", (e) => {
      const t = e.target;
      if (!(t instanceof HTMLInputElement) || t.type !== "file") return;
      e.preventDefault();
      this.openFileDialog(t, e.bubbles);
    }, true);
  }

  static formValues(input) {
    if (!input.form) return [];
    return Array.from(new FormData(input.form), ([key, v]) => {
      if (typeof v === "string") return { key, text: v, file: null };
      const file = v.name
        ? { path: v.name, size: v.size, last_modified: v.lastModified, content_type: v.type || null, contents: null }
        : null;
      return { key, text: null, file };
    });
  }

  // Asks the shell for the panel; its reply is the form's values with the input's entries
  // replaced by the chosen files, which the input then holds (by path, without contents),
  // followed by its "input" and "change" events. A failed request leaves the input alone.
  openFileDialog(input, bubbles) {
    const request = {
      accept: input.hasAttribute("accept") ? input.getAttribute("accept") : null,
      multiple: input.multiple,
      directory: input.getAttribute("webkitdirectory") === "true",
      event: "change&input",
      target: input.__vid || 0,
      bubbles,
      target_name: input.name || "",
      values: NativeInterpreter.formValues(input),
    };
    const xhr = new XMLHttpRequest();
    xhr.open("GET", this.baseUrl + "/__file_dialog", true);
    xhr.setRequestHeader("x-vexa-data", utf8Base64(JSON.stringify(request)));
    xhr.onload = () => {
      if (xhr.status !== 200) return;
      let reply;
      try {
        reply = JSON.parse(xhr.responseText);
      } catch (err) {
        return;
      }
      const values = Array.isArray(reply.values) ? reply.values : [];
      const chosen = new DataTransfer();
      for (const v of values) {
        if (v.key !== request.target_name || !v.file) continue;
        chosen.items.add(new File([], v.file.path, { type: v.file.content_type || "", lastModified: v.file.last_modified }));
      }
      input.files = chosen.files;
      for (const name of ["input", "change"]) {
        this.sendSerializedEvent({ name, element: input.__vid, bubbles, data: { value: input.value, values } });
      }
    };
    xhr.send();
  }

  sendIpcMessage(method, params = {}) {
    (this.ipc || window.ipc).postMessage(JSON.stringify({ method, params }));
  }

  sendSerializedEvent(body) {
    const xhr = new XMLHttpRequest();
    xhr.open("POST", this.baseUrl + "/__events", false);
    xhr.setRequestHeader("Content-Type", "application/json");
    xhr.setRequestHeader("vexa-data", utf8Base64(JSON.stringify(body)));
    try {
      xhr.send();
      return JSON.parse(xhr.responseText).preventDefault === true;
    } catch (err) {
      return false;
    }
  }

  waitForRequest(path, key) {
    const ws = new WebSocket(path);
    ws.binaryType = "arraybuffer";
    this.ws = ws;
    let authenticated = false;
    ws.onmessage = (m) => {
      if (typeof m.data === "string") {
        if (m.data === key) authenticated = true;
        return;
      }
      if (authenticated) this.rafEdits(m.data);
    };
    ws.onclose = () => {
      setTimeout(() => {
        if (this.ws && this.ws.url === ws.url) this.waitForRequest(path, key);
      }, 100);
    };
  }

  // Each batch asks for one frame; a frame applies every batch queued so far and sends
  // one acknowledgement, so there is exactly one acknowledgement per batch.
  rafEdits(bytes) {
    if (this.headless) {
      this.apply(bytes);
      this.markEditsFinished();
      return;
    }
    this.queued.push(bytes);
    requestAnimationFrame(() => {
      const batches = this.queued;
      this.queued = [];
      for (const b of batches) this.apply(b);
      this.markEditsFinished();
    });
  }

  // A batch that fails is reported as a page error and still acknowledged, so the
  // native side is not left waiting.
  apply(bytes) {
    try {
      this.run(bytes);
    } catch (err) {
      setTimeout(() => {
        throw err;
      });
    }
  }

  markEditsFinished() {
    if (this.ws && this.ws.readyState === WebSocket.OPEN) this.ws.send(new ArrayBuffer(0));
  }
}
window.NativeInterpreter = NativeInterpreter;
