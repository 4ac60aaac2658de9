// The web remote's page: connects with the pairing token from the address's fragment, follows
// the engine's run status and live transfer function, and sends Start and Stop.
"use strict";

(() => {
  const $ = (id) => document.getElementById(id);
  const connection = $("connection");
  const run = $("run");
  const start = $("start");
  const stop = $("stop");
  const delay = $("delay");
  const notice = $("notice");
  const plots = { magnitude: $("magnitude"), phase: $("phase"), coherence: $("coherence") };

  const RECONNECT_MS = 2000;
  const F_LOW = 20;
  const F_HIGH = 20000;

  const token = new URLSearchParams(location.hash.slice(1)).get("k");
  let socket = null;
  let points = [];
  let settingsDelayMs = null;
  let foundDelayMs = null;
  let drawPending = false;
  // What the heartbeat reports since its previous answer.
  let slowestPass = 0;
  let passes = 0;
  let slowestParse = 0;

  function show(el, text, cls) {
    el.textContent = text;
    el.className = el.className.split(" ").filter((c) => c !== "connected" && c !== "lost" && c !== "warning").concat(cls ? [cls] : []).join(" ");
  }

  function showRun(r) {
    show(run, r.status, r.warning ? "warning" : "");
    start.disabled = r.running;
    stop.disabled = !r.running;
  }

  function showDelay() {
    if (foundDelayMs !== null) delay.textContent = `Delay found ${foundDelayMs.toFixed(2)} ms`;
    else if (settingsDelayMs !== null) delay.textContent = `Delay ${settingsDelayMs.toFixed(2)} ms`;
  }

  function onFrames(frames) {
    const t = frames.transfer;
    if (!t) return;
    points = t.points;
    foundDelayMs = t.found_delay === null ? null : (1000 * t.found_delay) / t.sample_rate;
    showDelay();
    if (!drawPending) {
      drawPending = true;
      requestAnimationFrame(draw);
    }
  }

  function onMessage(text) {
    const began = performance.now();
    const m = Notation.parse(text);
    slowestParse = Math.max(slowestParse, performance.now() - began);
    if (m.$ === "State") {
      showRun(m.v.run);
      settingsDelayMs = m.v.settings.delay_ms;
      showDelay();
    } else if (m.$ === "Delta") {
      const d = m.v.delta;
      if (d.$ === "Run") showRun(d.v);
      else if (d.$ === "Settings") { settingsDelayMs = d.v.delay_ms; showDelay(); }
      else if (d.$ === "Stopping") show(run, "The engine is stopping", "warning");
    } else if (m.$ === "Frames") {
      onFrames(m.v);
    }
  }

  function x(f, w) { return (w * Math.log(f / F_LOW)) / Math.log(F_HIGH / F_LOW); }

  // One curve over a log-frequency axis; `lo`..`hi` fill the height.
  function plot(canvas, pick, lo, hi, colour) {
    const ratio = window.devicePixelRatio || 1;
    const w = Math.round(canvas.clientWidth * ratio);
    const h = Math.round(canvas.clientHeight * ratio);
    if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
    const g = canvas.getContext("2d");
    g.clearRect(0, 0, w, h);
    g.strokeStyle = "rgba(224,225,221,0.12)";
    g.lineWidth = 1;
    for (const f of [100, 1000, 10000]) { g.beginPath(); g.moveTo(x(f, w), 0); g.lineTo(x(f, w), h); g.stroke(); }
    g.strokeStyle = colour;
    g.lineWidth = 2 * ratio;
    g.beginPath();
    let drawn = 0;
    for (const p of points) {
      const v = pick(p);
      if (!Number.isFinite(v) || p.freq < F_LOW || p.freq > F_HIGH) continue;
      const px = x(p.freq, w);
      const py = h - ((Math.min(Math.max(v, lo), hi) - lo) / (hi - lo)) * h;
      if (drawn === 0) g.moveTo(px, py);
      else g.lineTo(px, py);
      drawn++;
    }
    g.stroke();
    canvas.dataset.points = String(drawn);
  }

  function draw() {
    drawPending = false;
    const began = performance.now();
    const mags = points.map((p) => p.mag_db).filter(Number.isFinite);
    const top = mags.length ? Math.ceil(Math.max(...mags) / 10) * 10 + 10 : 20;
    plot(plots.magnitude, (p) => p.mag_db, top - 60, top, "#f2a52c");
    plot(plots.phase, (p) => p.phase_deg, -180, 180, "#7fb3d5");
    plot(plots.coherence, (p) => p.coherence, 0, 1, "#95d5b2");
    passes++;
    slowestPass = Math.max(slowestPass, performance.now() - began);
  }

  function connect() {
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    socket = new WebSocket(`${scheme}//${location.host}/ws?k=${encodeURIComponent(token)}`);
    socket.onopen = () => show(connection, "Connected", "connected");
    socket.onmessage = (event) => {
      if (event.data === "ping") {
        socket.send(`pong ${slowestPass.toFixed(1)} ${passes} ${slowestParse.toFixed(1)}`);
        slowestPass = 0;
        passes = 0;
        slowestParse = 0;
        return;
      }
      try {
        onMessage(event.data);
      } catch (error) {
        console.warn("unreadable engine line", error);
      }
    };
    socket.onclose = () => {
      show(connection, "Disconnected, retrying", "lost");
      start.disabled = true;
      stop.disabled = true;
      setTimeout(connect, RECONNECT_MS);
    };
  }

  start.addEventListener("click", () => socket && socket.send("Start"));
  stop.addEventListener("click", () => socket && socket.send("Stop"));
  window.addEventListener("resize", () => requestAnimationFrame(draw));

  if (!token) {
    show(connection, "Not paired", "lost");
    notice.textContent = "Open this page from the address the Korvane window shows: it carries the pairing key.";
    notice.hidden = false;
  } else {
    connect();
  }
})();
