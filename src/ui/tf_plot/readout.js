const MIN = {}, MAX = {}, PRE = {};
const IR_MS = {};
// The plots' one long-lived page script: applies attribute updates, draws spectrogram rows and
// shows the cursor, ball and read-out under the pointer. Runs inside an evaluation with `vexa`.
const BALL_KINDS = ["mag", "phase", "coh", "rta", "spectrogram"];
const STOPS = [
  [0, 0, 24], [0, 0, 110], [0, 40, 200], [0, 170, 220],
  [0, 200, 90], [230, 230, 0], [255, 60, 0], [255, 255, 255],
];
const rowsOf = new WeakMap();  // canvas -> its rows of levels, newest first
let mouse = null;
let reported = false;

function report(where, err) {
  if (reported) return;
  reported = true;
  console.error("plot update failed", where, err);
}

function freqText(f) {
  return f >= 1000 ? (f / 1000).toFixed(2) + " kHz" : f.toFixed(0) + " Hz";
}
function freqAt(x) {
  return MIN * Math.pow(MAX / MIN, x);
}
function clamp01(v) {
  return v < 0 ? 0 : v > 1 ? 1 : v;
}
function num(text) {
  return typeof text === "string" && text.trim() !== "" ? Number(text) : NaN;
}
function list(el, name, sep) {
  const v = el.getAttribute(name);
  return v ? v.split(sep) : [];
}
function at(items, x) {
  return items[Math.round(x * (items.length - 1))];
}

function hideAll() {
  for (const el of document.querySelectorAll(".tf-panel .tf-cursor, .tf-panel .tf-readout, .tf-panel .tf-ball")) {
    el.classList.remove("on");
  }
}

function update(target, cx, cy) {
  const panel = target && target.closest ? target.closest(".tf-panel") : null;
  const plot = document.getElementById("tf-plot");
  if (!panel || !plot) {
    hideAll();
    return;
  }
  const box = panel.getBoundingClientRect();
  const x = clamp01((cx - box.left) / box.width);
  let text = "";
  const heights = new Map();
  if (panel.classList.contains("ir")) {
    const ir = list(plot, "data-ir", ",");
    const given = num(plot.getAttribute("data-ir-ms"));
    const length = Number.isNaN(given) ? IR_MS : given;
    if (ir.length > 1) text = (x * (PRE + length) - PRE).toFixed(1) + " ms  " + at(ir, x) + " dB";
  } else if (panel.classList.contains("spectrogram")) {
    text = freqText(freqAt(x));
    const canvas = panel.querySelector("canvas");
    const rows = canvas ? rowsOf.get(canvas) : undefined;
    if (rows && rows.length) {
      const cbox = canvas.getBoundingClientRect();
      const yf = clamp01((cy - cbox.top) / cbox.height);
      const row = Math.min(Math.floor(yf * canvas.height), rows.length - 1);
      const level = at(rows[row], x);
      const secs = num(canvas.dataset.rowSecs);
      text += "  " + level.toFixed(1) + " dB  " + (row * (Number.isNaN(secs) ? 0 : secs)).toFixed(1) + " s ago";
      heights.set("spectrogram", ((cbox.top - box.top + yf * cbox.height) / box.height) * 1000);
      const rta = list(plot, "data-rta", ";");
      if (rta.length > 1) heights.set("rta", num(at(rta, x).split(",")[1]));
    }
  } else if (panel.classList.contains("rta")) {
    const rta = list(plot, "data-rta", ";");
    if (rta.length > 1) {
      const [level, y] = at(rta, x).split(",");
      text = freqText(freqAt(x)) + "  " + level + " dB";
      heights.set("rta", num(y));
    }
  } else {
    const pts = list(plot, "data-pts", ";");
    const entry = pts.length > 1 ? at(pts, x) : "";
    // An empty entry is a point without a finite level: nothing to read out.
    if (entry) {
      const f = entry.split(",");
      text = freqText(freqAt(x)) + "  " + f[0] + " dB";
      if (f[6]) text += " (\u0394 " + f[6] + " dB)";
      text += "  " + f[1] + "\u00b0  coh " + f[2];
      heights.set("mag", num(f[3]));
      heights.set("phase", num(f[4]));
      heights.set("coh", num(f[5]));
    }
  }

  const pointedIr = panel.classList.contains("ir");
  const left = x * 100 + "%";
  for (const p of document.querySelectorAll(".tf-panel")) {
    const cursor = p.querySelector(".tf-cursor");
    const readout = p.querySelector(".tf-readout");
    if (!cursor || !readout) continue;
    const shared = p.classList.contains("ir") === pointedIr;
    cursor.classList.toggle("on", shared);
    if (shared) cursor.style.left = left;
    const own = p === panel;
    readout.classList.toggle("on", own && text !== "");
    if (own) {
      if (readout.textContent !== text) readout.textContent = text;
      readout.style.left = left;
      readout.classList.toggle("flip", x > 0.5);
    }
    const ball = p.querySelector(".tf-ball");
    if (ball) {
      const kind = BALL_KINDS.find((k) => p.classList.contains(k) && heights.has(k));
      const on = shared && kind !== undefined;
      ball.classList.toggle("on", on);
      if (on) {
        ball.style.left = left;
        ball.style.top = heights.get(kind) / 10 + "%";
      }
    }
  }
}

function colour(t) {
  const v = clamp01(Number.isFinite(t) ? t : 0) * 7;
  const i = Math.min(Math.floor(v), 6);
  const f = v - i;
  const a = STOPS[i];
  const b = STOPS[i + 1];
  return [0, 1, 2].map((c) => Math.round(a[c] + (b[c] - a[c]) * f));
}

function drawRow(canvas, bottom, top, levels) {
  const ctx = canvas.getContext("2d");
  const w = canvas.width;
  const h = canvas.height;
  if (h > 1) ctx.drawImage(canvas, 0, 0, w, h - 1, 0, 1, w, h - 1);
  const range = Math.max(top - bottom, 1);
  const rows = rowsOf.get(canvas) || [];
  rows.unshift(levels);
  if (rows.length > h) rows.length = h;
  rowsOf.set(canvas, rows);
  const n = levels.length;
  const img = ctx.createImageData(w, 1);
  for (let c = 0; c < w; c++) {
    let level = levels[0];
    if (n > 1) {
      const t = w > 1 ? (c / (w - 1)) * (n - 1) : 0;
      const i = Math.min(Math.floor(t), n - 2);
      level = levels[i] + (levels[i + 1] - levels[i]) * (t - i);
    }
    const [r, g, b] = colour((level - bottom) / range);
    img.data.set([r, g, b, 255], c * 4);
  }
  ctx.putImageData(img, 0, 0);
}

function apply(item) {
  const [id, name, value] = item;
  const el = document.getElementById(id);
  if (!el) return;
  if (name !== "data-row") {
    // A value written again unchanged would still lay out and repaint what it belongs to.
    if (el.getAttribute(name) !== value) el.setAttribute(name, value);
    return;
  }
  const [tag, bottomText, topText, secs, levelsText] = value.split("|");
  const bottom = num(bottomText);
  const top = num(topText);
  const levels = levelsText ? levelsText.split(",").map(Number) : [];
  if (tag === el.dataset.tag || !levels.length || !Number.isFinite(bottom) || !Number.isFinite(top)) return;
  drawRow(el, bottom, top, levels);
  el.dataset.tag = tag;
  el.dataset.rowSecs = secs;
}

function forget() {
  mouse = null;
  update(null, 0, 0);
}
document.addEventListener("mousemove", (e) => {
  mouse = [e.clientX, e.clientY];
  update(e.target, e.clientX, e.clientY);
});
document.documentElement.addEventListener("mouseleave", forget);
document.addEventListener("mouseout", (e) => {
  if (!e.relatedTarget) forget();
});
window.addEventListener("blur", forget);

for (;;) {
  const batch = await vexa.recv();
  for (const item of batch) {
    try {
      apply(item);
    } catch (err) {
      report(item && item[0], err);
    }
  }
  if (mouse) {
    try {
      update(document.elementFromPoint(mouse[0], mouse[1]), mouse[0], mouse[1]);
    } catch (err) {
      report("refresh", err);
    }
  }
}
