// The shell's wiring of the interpreter: the edit channel (a WebSocket carrying batches,
// acknowledged by empty binary messages), synchronous events and IPC messages.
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
  }

  sendIpcMessage(method, params = {}) {
    (this.ipc || window.ipc).postMessage(JSON.stringify({ method, params }));
  }

  sendSerializedEvent(body) {
    const bytes = new TextEncoder().encode(JSON.stringify(body));
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    const xhr = new XMLHttpRequest();
    xhr.open("POST", this.baseUrl + "/__events", false);
    xhr.setRequestHeader("Content-Type", "application/json");
    xhr.setRequestHeader("vexa-data", btoa(text));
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
