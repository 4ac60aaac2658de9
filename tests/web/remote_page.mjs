// The web remote's page in headless Chromium at a phone's size against a real engine and web
// remote, in a network namespace of its own. The engine starts with a first run's settings on
// the virtual room, so the page shows a real measurement. Run by ctest as
//   unshare -rn sh -c 'ip link set lo up && node remote_page.mjs <korvane>'
// Screenshots of the live page and of a refused pairing key go to the working folder.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { check, fail, finish, launch } from "../support/page/harness.mjs";

const korvane = process.argv[2];
const config = mkdtempSync(path.join(tmpdir(), "remote-page-"));
const env = { ...process.env, KORVANE_AUDIO_HOST: "virtual", XDG_CONFIG_HOME: config, HOME: config };
execFileSync(path.join(path.dirname(korvane), "engine", "settings", "korvane-first-run"), { env });
const engine = spawn(korvane, ["--engine"], { env, stdio: ["ignore", "ignore", "inherit"] });
const web = spawn(korvane, ["--web"], { env, stdio: ["ignore", "ignore", "inherit"] });
const base = "http://127.0.0.1:27431";
const REFUSED = "This page's pairing key was refused: open the address the window shows again";

async function until(what, fn, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      if (await fn()) return;
    } catch {}
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Where the labels of each plot sit against its canvas, in CSS pixels.
function layout() {
  const box = (el) => el.getBoundingClientRect();
  const out = {};
  for (const name of ["magnitude", "phase", "coherence"]) {
    const canvas = document.getElementById(name);
    const frame = canvas.parentElement;
    const labels = (sel) => [...frame.querySelectorAll(`${sel} span`)].map((s) => ({ text: s.textContent, ...box(s).toJSON() }));
    out[name] = {
      canvas: box(canvas).toJSON(),
      frame: box(frame).toJSON(),
      pad: parseFloat(getComputedStyle(frame).getPropertyValue("--pad")),
      y: labels(".y-axis"),
      x: labels(".x-axis"),
    };
  }
  return out;
}

// Rows (in canvas pixels) holding the curve's colour, one entry per such pixel.
function curveRows({ id, colour: [r, g, b] }) {
  const canvas = document.getElementById(id);
  const { data, width } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
  const rows = [];
  for (let i = 0; i < data.length; i += 4)
    if (data[i + 3] > 200 && Math.abs(data[i] - r) + Math.abs(data[i + 1] - g) + Math.abs(data[i + 2] - b) < 60)
      rows.push(Math.floor(i / 4 / width));
  return { rows, height: canvas.height, ratio: window.devicePixelRatio };
}

const centre = (l) => l.top + l.height / 2;
const middle = (l) => l.left + l.width / 2;
const inside = (inner, outer) =>
  inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5 && inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;

let browser;
try {
  await until("the web remote", async () => (await fetch(`${base}/version`)).ok);
  const token = readFileSync(path.join(config, "org.korvane.korvane", "web-token"), "utf8").trim();
  browser = await launch({ prefix: "remote-page-", viewport: { width: 390, height: 844 } });  // a phone
  const { context, page } = browser;
  const pageErrors = [];
  page.on("pageerror", (err) => pageErrors.push(err.message));
  const text = (id) => page.locator(`#${id}`).textContent();

  await check("the address with its token connects and shows the run status", async () => {
    await page.goto(`${base}/#k=${token}`);
    await until("Connected", async () => (await text("connection")) === "Connected");
    await until("the run status", async () => (await text("run")) === "Stopped");
    assert.equal(await page.locator("#start").isDisabled(), false);
    assert.equal(await page.locator("#notice").isVisible(), false);
  });

  await check("each plot has its scale, placed on its grid and inside its frame", async () => {
    const plots = await page.evaluate(layout);
    const freqs = ["100", "1k", "10k"];
    const values = {
      magnitude: ["+24", "+18", "+12", "+6", "0", "-6", "-12", "-18", "-24"],
      phase: ["180°", "90°", "0°", "-90°", "-180°"],
      coherence: ["1", "0.5", "0"],
    };
    for (const [name, p] of Object.entries(plots)) {
      assert.deepEqual(p.y.map((l) => l.text), values[name], name);
      assert.deepEqual(p.x.map((l) => l.text), freqs, name);
      // Value labels from the top of the scale (the padding below the canvas's edge) to its
      // bottom, evenly; frequency labels at their place on the log axis.
      const span = p.canvas.height - 2 * p.pad;
      p.y.forEach((l, i) =>
        assert.ok(Math.abs(centre(l) - (p.canvas.top + p.pad + (span * i) / (p.y.length - 1))) <= 1, `${name} ${l.text}`));
      for (const [i, f] of [[0, 100], [1, 1000], [2, 10000]]) {
        const want = p.canvas.left + (p.canvas.width * Math.log(f / 20)) / Math.log(1000);
        assert.ok(Math.abs(middle(p.x[i]) - want) <= 1, `${name} ${p.x[i].text}`);
      }
      for (const l of [...p.y, ...p.x]) assert.ok(inside(l, p.frame), `${name} ${l.text} outside its frame`);
      for (const axis of [p.y, p.x])
        for (let i = 1; i < axis.length; i++) {
          const [a, b] = [axis[i - 1], axis[i]];
          assert.ok(axis === p.y ? a.bottom <= b.top : a.right <= b.left, `${name} ${a.text} overlaps ${b.text}`);
        }
    }
  });

  await check("Start measures the room: magnitude centred on the level, coherence inside its frame", async () => {
    await page.click("#start");
    await until("Running", async () => (await text("run")) === "Running");
    await until("the delay found", async () => (await text("delay")).startsWith("Delay found"), 30000);
    assert.equal(await page.locator("#stop").isDisabled(), false);
    // Once the average holds the found delay, the room's response lies within a step of its
    // level and is confident nearly everywhere: the coherence curve runs along 1, drawn whole
    // below the frame's top edge.
    const pad = (await page.evaluate(layout)).coherence.pad;
    let mag, coh;
    await until("a confident measurement", async () => {
      mag = await page.evaluate(curveRows, { id: "magnitude", colour: [0xf2, 0xa5, 0x2c] });
      coh = await page.evaluate(curveRows, { id: "coherence", colour: [0x95, 0xd5, 0xb2] });
      const top = pad * coh.ratio, span = coh.height - 2 * top;
      const confident = coh.rows.filter((r) => r <= top + 0.1 * span).length;
      return mag.rows.length > 200 && confident >= 0.9 * coh.rows.length;
    }, 30000);
    const rows = [...mag.rows].sort((a, b) => a - b);
    const median = rows[Math.floor(rows.length / 2)];
    assert.ok(Math.abs(median - mag.height / 2) < mag.height / 8, `magnitude median row ${median} of ${mag.height}`);
    const edge = (pad - 2) * coh.ratio;
    assert.equal(coh.rows.filter((r) => r < edge || r >= coh.height - edge).length, 0);
    await page.screenshot({ path: path.resolve("remote_page_phone.png"), fullPage: true });
  });

  await check("Stop ends it", async () => {
    await page.click("#stop");
    await until("Stopped", async () => (await text("run")) !== "Running");
  });

  await check("without the token the page says how to pair and opens nothing", async () => {
    const other = await context.newPage();
    await other.goto(`${base}/`);
    assert.equal(await other.locator("#connection").textContent(), "Not paired");
    assert.equal(await other.locator("#notice").isVisible(), true);
    await other.close();
  });

  await check("a wrong token is told as refused, and not tried again", async () => {
    const other = await context.newPage();
    let sockets = 0;
    other.on("websocket", () => sockets++);
    await other.goto(`${base}/#k=AAAAAAAAAAAAAAAAAAAAAA`);
    await until("the refusal", async () => (await other.locator("#notice").textContent()) === REFUSED);
    assert.equal(await other.locator("#notice").isVisible(), true);
    assert.equal(await other.locator("#connection").textContent(), "Not paired");
    await other.screenshot({ path: path.resolve("remote_page_refused.png"), fullPage: true });
    await other.waitForTimeout(3000);  // longer than the page's wait before another try
    assert.equal(sockets, 1);
    await other.close();
  });

  await check("a web remote that went away is retried, not told as a refusal", async () => {
    web.kill("SIGKILL");
    await until("the loss", async () => (await text("connection")) === "Disconnected, retrying");
    await page.waitForTimeout(2500);  // a try that failed since
    assert.equal(await text("connection"), "Disconnected, retrying");
    assert.equal(await page.locator("#notice").isVisible(), false);
  });

  await check("no page errors", async () => assert.deepEqual(pageErrors, []));
} catch (err) {
  fail("set-up", err);
} finally {
  if (browser) await browser.close();
  engine.kill("SIGKILL");
  web.kill("SIGKILL");
  rmSync(config, { recursive: true, force: true });
}
finish();
