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
  const REFUSED = "This page's pairing key was refused: open the address the window shows again";
  const F_LOW = 20;
  const F_HIGH = 20000;
  const GRID_FREQS = [100, 1000, 10000];
  const GRID = "rgba(224,225,221,0.12)";
  const ZERO_LINE = "rgba(224,225,221,0.3)";
  // The magnitude scale is fixed and centred on the level, as in the window: 6 dB steps,
  // four of them either side.
  const MAG_STEP_DB = 6;
  const MAG_STEPS = 4;
  // The level: the coherence-weighted mean of the confident points within 20 dB of the
  // loud end (the 95th percentile, 19/20 of the way up).
  const LEVEL_BELOW_DB = 20;
  const LOUD_END_NUM = 19;
  const LOUD_END_DEN = 20;

  // Value labels of each plot, top to bottom.
  const signed = (v) => (v > 0 ? `+${v}` : `${v}`);
  const scales = {
    magnitude: { lo: -MAG_STEP_DB * MAG_STEPS, hi: MAG_STEP_DB * MAG_STEPS, ticks: [] },
    phase: { lo: -180, hi: 180, ticks: [180, 90, 0, -90, -180].map((v) => [v, `${v}°`]) },
    coherence: { lo: 0, hi: 1, ticks: [[1, "1"], [0.5, "0.5"], [0, "0"]] },
  };
  for (let i = MAG_STEPS; i >= -MAG_STEPS; i--) scales.magnitude.ticks.push([i * MAG_STEP_DB, signed(i * MAG_STEP_DB)]);

  const token = new URLSearchParams(location.hash.slice(1)).get("k");
  let socket = null;
  let points = [];
  let settingsDelayMs = null;
  let coherenceThreshold = 0.7;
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

  function onSettings(settings) {
    settingsDelayMs = settings.delay_ms;
    coherenceThreshold = settings.coherence_threshold;
    showDelay();
  }

  function onMessage(text) {
    const began = performance.now();
    const m = Notation.parse(text);
    slowestParse = Math.max(slowestParse, performance.now() - began);
    if (m.$ === "State") {
      showRun(m.v.run);
      onSettings(m.v.settings);
    } else if (m.$ === "Delta") {
      const d = m.v.delta;
      if (d.$ === "Run") showRun(d.v);
      else if (d.$ === "Settings") onSettings(d.v);
      else if (d.$ === "Stopping") show(run, "The engine is stopping", "warning");
    } else if (m.$ === "Frames") {
      onFrames(m.v);
    }
  }

  function x(f, w) { return (w * Math.log(f / F_LOW)) / Math.log(F_HIGH / F_LOW); }

  // The level the magnitude scale is centred on.
  function level(pts) {
    const confident = pts.filter((p) => p.coherence >= coherenceThreshold && Number.isFinite(p.mag_db));
    if (!confident.length) return 0;
    const sorted = confident.map((p) => p.mag_db).sort((a, b) => a - b);
    const floor = sorted[Math.floor(((sorted.length - 1) * LOUD_END_NUM) / LOUD_END_DEN)] - LEVEL_BELOW_DB;
    let sum = 0;
    let weight = 0;
    for (const p of confident) {
      if (p.mag_db < floor) continue;
      sum += p.coherence * p.mag_db;
      weight += p.coherence;
    }
    return weight > 0 ? sum / weight : 0;
  }

  // The labels of a plot, placed where its grid lines are drawn.
  function labelAxes(name) {
    const canvas = plots[name];
    const { lo, hi, ticks } = scales[name];
    const y = $(`${name}-y`);
    for (const [v, text] of ticks) {
      const span = document.createElement("span");
      span.textContent = text;
      span.style.top = `${(100 * (hi - v)) / (hi - lo)}%`;
      y.append(span);
    }
    const xAxis = canvas.parentElement.querySelector(".x-axis");
    for (const f of GRID_FREQS) {
      const span = document.createElement("span");
      span.textContent = f < 1000 ? `${f}` : `${f / 1000}k`;
      span.style.left = `${100 * x(f, 1)}%`;
      xAxis.append(span);
    }
  }

  // One curve over a log-frequency axis with its grid; values from `lo` to `hi` fill the
  // height inside the frame's padding.
  function plot(name, pick, colour) {
    const canvas = plots[name];
    const { lo, hi, ticks } = scales[name];
    const ratio = window.devicePixelRatio || 1;
    const w = Math.round(canvas.clientWidth * ratio);
    const h = Math.round(canvas.clientHeight * ratio);
    const pad = parseFloat(getComputedStyle(canvas.parentElement).getPropertyValue("--pad")) * ratio;
    if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
    const y = (v) => pad + ((hi - Math.min(Math.max(v, lo), hi)) / (hi - lo)) * (h - 2 * pad);
    const g = canvas.getContext("2d");
    g.clearRect(0, 0, w, h);
    g.lineWidth = ratio;
    g.strokeStyle = GRID;
    for (const f of GRID_FREQS) { g.beginPath(); g.moveTo(x(f, w), 0); g.lineTo(x(f, w), h); g.stroke(); }
    for (const [v] of ticks) {
      g.strokeStyle = v === 0 && lo < 0 ? ZERO_LINE : GRID;
      g.beginPath(); g.moveTo(0, y(v)); g.lineTo(w, y(v)); g.stroke();
    }
    g.strokeStyle = colour;
    g.lineWidth = 2 * ratio;
    g.beginPath();
    let drawn = 0;
    for (const p of points) {
      const v = pick(p);
      if (!Number.isFinite(v) || p.freq < F_LOW || p.freq > F_HIGH) continue;
      if (drawn === 0) g.moveTo(x(p.freq, w), y(v));
      else g.lineTo(x(p.freq, w), y(v));
      drawn++;
    }
    g.stroke();
    canvas.dataset.points = String(drawn);
  }

  function draw() {
    drawPending = false;
    const began = performance.now();
    const centre = level(points);
    plot("magnitude", (p) => p.mag_db - centre, "#f2a52c");
    plot("phase", (p) => p.phase_deg, "#7fb3d5");
    plot("coherence", (p) => p.coherence, "#95d5b2");
    passes++;
    slowestPass = Math.max(slowestPass, performance.now() - began);
  }

  function refused() {
    show(connection, "Not paired", "lost");
    notice.textContent = REFUSED;
    notice.hidden = false;
    start.disabled = true;
    stop.disabled = true;
  }

  // A socket that never opened while the page's own server answers was refused: the pairing
  // key is wrong (or this browser was refused too often), and trying again cannot help. When
  // the server does not answer either, the engine's machine is away: try again.
  async function whyNotOpened() {
    let answers = false;
    try {
      answers = (await fetch("/version", { cache: "no-store" })).ok;
    } catch {}
    if (answers) {
      refused();
    } else {
      show(connection, "Disconnected, retrying", "lost");
      setTimeout(connect, RECONNECT_MS);
    }
  }

  function connect() {
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    socket = new WebSocket(`${scheme}//${location.host}/ws?k=${encodeURIComponent(token)}`);
    let opened = false;
    socket.onopen = () => {
      opened = true;
      notice.hidden = true;
      show(connection, "Connected", "connected");
    };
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
      start.disabled = true;
      stop.disabled = true;
      if (!opened) {
        whyNotOpened();
        return;
      }
      show(connection, "Disconnected, retrying", "lost");
      setTimeout(connect, RECONNECT_MS);
    };
  }

  start.addEventListener("click", () => socket && socket.send("Start"));
  stop.addEventListener("click", () => socket && socket.send("Stop"));
  window.addEventListener("resize", () => requestAnimationFrame(draw));

  for (const name of Object.keys(plots)) labelAxes(name);
  requestAnimationFrame(draw);

  if (!token) {
    show(connection, "Not paired", "lost");
    notice.textContent = "Open this page from the address the Korvane window shows: it carries the pairing key.";
    notice.hidden = false;
  } else {
    connect();
  }
})();
