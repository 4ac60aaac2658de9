// The plots in headless Chromium: every path the builder makes must parse on a real SVG path,
// and the read-out script must apply batches and follow synthetic mouse events. Run by ctest as
//   node plots_page.mjs <ui_tf_plot_page_fixture>
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { check, finish, launch } from "../../support/page/harness.mjs";

const fixture = process.argv[2];
const script = execFileSync(fixture, ["script"], { encoding: "utf8" });
const frames = execFileSync(fixture, ["updates"], { encoding: "utf8", maxBuffer: 1 << 26 })
  .trim().split("\n").map((l) => JSON.parse(l));
// Panels 1000 px wide, 100 px high, stacked: impulse, magnitude, phase, spectrum, spectrogram.
const PAGE = `<!DOCTYPE html><html><head><style>
  body { margin: 0 } .tf-panel { position: absolute; left: 0; width: 1000px; height: 100px }
  .tf-cursor, .tf-readout, .tf-ball { position: absolute }
  canvas { position: absolute; left: 0; top: 0; width: 1000px; height: 50px }
</style></head><body><div id="tf-plot">
  <div class="tf-panel ir" style="top: 0"><div class="tf-cursor"></div><div class="tf-readout"></div></div>
  <div class="tf-panel mag" style="top: 100px"><div class="tf-cursor"></div><div class="tf-readout"></div><div class="tf-ball"></div></div>
  <div class="tf-panel phase" style="top: 200px"><div class="tf-cursor"></div><div class="tf-readout"></div><div class="tf-ball"></div></div>
  <div class="tf-panel rta" style="top: 300px"><div class="tf-cursor"></div><div class="tf-readout"></div><div class="tf-ball"></div></div>
  <div class="tf-panel spectrogram" style="top: 400px"><canvas id="tf-spectrogram" width="100" height="50"></canvas>
    <div class="tf-cursor"></div><div class="tf-readout"></div><div class="tf-ball"></div></div>
</div><svg id="paths" viewBox="0 0 1000 1000" width="1000" height="1000" style="position: absolute; top: 600px"></svg>
</body></html>`;

// The page side of an evaluation: `vexa.recv` hands out the batches the test pushes, in order.
function start(script) {
  const queue = [];
  const waiting = [];
  window.batchesTaken = 0;
  const vexa = {
    recv: () => new Promise((resolve) => {
      window.batchesTaken++;
      if (queue.length) resolve(queue.shift());
      else waiting.push(resolve);
    }),
  };
  window.push = (batch) => {
    const w = waiting.shift();
    if (w) w(batch);
    else queue.push(batch);
  };
  const AsyncFunction = async function () {}.constructor;
  window.ended = null;
  new AsyncFunction("vexa", script)(vexa).then(
    () => (window.ended = "returned"),
    (err) => (window.ended = String(err)));
}

const { page, close } = await launch({ prefix: "plots-page-", viewport: { width: 1200, height: 1700 } });
try {
  const consoleErrors = [];
  page.on("console", (m) => {
    if (m.type() === "error") consoleErrors.push(m.text());
  });
  page.on("pageerror", (err) => consoleErrors.push(`page error: ${err.message}`));
  await page.setContent(PAGE);

  await check("every path the builder makes parses on a real SVG path", async () => {
    assert.ok(frames.length >= 6);
    let paths = 0;
    for (const frame of frames) {
      const ds = frame.updates.filter(([, attr]) => attr === "d");
      assert.ok(ds.length >= 15, frame.name);
      const bad = await page.evaluate((ds) => {
        const svg = document.getElementById("paths");
        const out = [];
        for (const [id, , d] of ds) {
          const p = document.createElementNS("http://www.w3.org/2000/svg", "path");
          svg.appendChild(p);
          p.setAttribute("d", d);
          const length = p.getTotalLength();
          // An empty path draws nothing; any other must have a finite, positive length.
          const ok = d === "" ? length === 0 : Number.isFinite(length) && length > 0;
          if (!ok || /nan|inf/i.test(d)) out.push(`${id}: ${length} ${d.slice(0, 80)}`);
          p.remove();
        }
        return out;
      }, ds);
      assert.deepEqual(bad, [], frame.name);
      paths += ds.filter(([, , d]) => d !== "").length;
    }
    // A path that fails to parse is reported by the browser as a console error.
    assert.deepEqual(consoleErrors, []);
    assert.ok(paths > 50, `${paths} paths`);
  });

  await check("a malformed path is caught by the same check", async () => {
    const length = await page.evaluate(() => {
      const p = document.createElementNS("http://www.w3.org/2000/svg", "path");
      document.getElementById("paths").appendChild(p);
      p.setAttribute("d", "M0 0L10 nanL20 20");
      return p.getTotalLength();
    });
    assert.equal(length, 0);
    await eventually(() => consoleErrors.some((e) => e.includes("attribute d")));
    consoleErrors.length = 0;
  });

  await page.evaluate(start, script);
  const push = (batch) => page.evaluate((b) => {
    const taken = window.batchesTaken;
    window.push(b);
    return taken;
  }, batch).then((taken) => page.waitForFunction((t) => window.batchesTaken > t, taken));
  // A mouse move at page coordinates, dispatched on the element there (as the browser would);
  // the page keeps whole pixels of a synthetic event's position.
  const move = (x, y) => page.evaluate(([x, y]) => {
    const at = document.elementFromPoint(Math.min(x, 999), y);
    at.dispatchEvent(new MouseEvent("mousemove", { clientX: x, clientY: y, bubbles: true }));
  }, [x, y]);
  const state = () => page.evaluate(() => [...document.querySelectorAll(".tf-panel")].map((p) => {
    const r = p.querySelector(".tf-readout");
    const b = p.querySelector(".tf-ball");
    return {
      cursor: p.querySelector(".tf-cursor").classList.contains("on"),
      left: p.querySelector(".tf-cursor").style.left,
      readout: r.classList.contains("on") ? r.textContent : null,
      flip: r.classList.contains("flip"),
      ball: b && b.classList.contains("on") ? b.style.top : null,
    };
  }));
  const IR = 0, MAG = 1, PHASE = 2, RTA = 3, SG = 4;

  await check("the script's constants are filled in", async () => {
    assert.ok(script.startsWith("const MIN = 20, MAX = 20000, PRE = 2;\nconst IR_MS = 40;"));
  });

  await check("the read-out at a known cursor position", async () => {
    await push([
      ["tf-plot", "data-pts", "-1.0,10,0.50,400,480,500,;-3.5,45,0.98,300,375,20,2.5;-2.0,-30,0.70,450,583.3,300,"],
      ["tf-plot", "data-ir", "0,-6,-12,-60"],
      ["tf-plot", "data-rta", "-20.0,200;-30.0,300;-40.0,400"],
      ["not-on-the-page", "d", "M0 0"],
    ]);
    await move(500, 150);
    let s = await state();
    assert.equal(s[MAG].readout, "632 Hz  -3.5 dB (\u0394 2.5 dB)  45\u00b0  coh 0.98");
    assert.equal(s[MAG].flip, false);  // exactly halfway does not flip
    assert.equal(s[MAG].ball, "30%");
    assert.equal(s[PHASE].ball, "37.5%");
    assert.equal(s[PHASE].readout, null);
    assert.equal(s[RTA].ball, null);  // no spectrum height from a frequency panel
    assert.deepEqual(s.map((p) => p.cursor), [false, true, true, true, true]);
    assert.equal(s[PHASE].left, "50%");

    await move(1000, 250);
    s = await state();
    assert.equal(s[PHASE].readout, "20.00 kHz  -2.0 dB  -30\u00b0  coh 0.70");
    assert.equal(s[PHASE].flip, true);
    assert.equal(s[MAG].readout, null);

    await move(300, 350);
    s = await state();
    assert.equal(s[RTA].readout, "159 Hz  -30.0 dB");  // 20 x 1000^0.3 Hz, entry round(0.6) = 1
    assert.equal(s[RTA].ball, "30%");
  });

  await check("the impulse panel shows only its own cursors", async () => {
    await move(500, 50);
    const s = await state();
    assert.equal(s[IR].readout, "19.0 ms  -12 dB");  // 0.5 x (2 + 40) - 2 ms, entry round(1.5) = 2
    assert.deepEqual(s.map((p) => p.cursor), [true, false, false, false, false]);
    assert.deepEqual(s.map((p) => p.ball), [null, null, null, null, null]);
    await push([["tf-plot", "data-ir-ms", "160"]]);
    assert.equal((await state())[IR].readout, "79.0 ms  -12 dB");  // repeated under the still mouse
  });

  await check("the read-out follows live data under a still mouse", async () => {
    await move(500, 150);
    await push([["tf-plot", "data-pts", "-1.0,10,0.50,400,480,500,;-7.5,90,0.25,800,250,750,;x"]]);
    const s = await state();
    assert.equal(s[MAG].readout, "632 Hz  -7.5 dB  90\u00b0  coh 0.25");
    assert.equal(s[MAG].ball, "80%");
  });

  // Values sent again unchanged (every tenth list goes whole) and a read-out whose text stays:
  // nothing on the page is written, so nothing is laid out or painted again.
  await check("a list sent again unchanged leaves the page untouched", async () => {
    await page.evaluate(() => {
      const p = document.createElementNS("http://www.w3.org/2000/svg", "path");
      p.id = "tf-again";
      document.getElementById("paths").appendChild(p);
    });
    await move(500, 150);
    const list = [["tf-again", "d", "M0 500L1000 400"], ["tf-plot", "data-pts", "-1.0,10,0.50,400,480,500,;-7.5,90,0.25,800,250,750,;x"]];
    await push(list);
    await page.evaluate(() => {
      window.written = [];
      new MutationObserver((records) => window.written.push(...records.map((r) => r.target.id || r.target.className || r.target.parentElement.className)))
        .observe(document, { attributes: true, childList: true, characterData: true, subtree: true });
    });
    await push(list);
    await push([["tf-again", "d", "M0 500L1000 300"], list[1]]);
    assert.deepEqual(await page.evaluate(() => window.written), ["tf-again"]);
    assert.equal((await state())[MAG].readout, "632 Hz  -7.5 dB  90\u00b0  coh 0.25");
  });

  await check("a list of one entry shows no text", async () => {
    await push([["tf-plot", "data-pts", "-1.0,10,0.50,400,480,500,"], ["tf-plot", "data-rta", "-20.0,200"]]);
    let s = await state();
    assert.equal(s[MAG].readout, null);
    assert.equal(s[MAG].cursor, true);
    assert.equal(s[MAG].ball, null);
    await move(500, 350);
    s = await state();
    assert.equal(s[RTA].readout, null);
  });

  const pixel = (x, y) => page.evaluate(([x, y]) =>
    [...document.getElementById("tf-spectrogram").getContext("2d").getImageData(x, y, 1, 1).data], [x, y]);

  await check("a repeated row tag draws one row", async () => {
    await push([["tf-spectrogram", "data-row", "a|-100|0|0.5|0,0,0"]]);
    assert.deepEqual(await pixel(50, 0), [255, 255, 255, 255]);
    assert.deepEqual(await pixel(50, 1), [0, 0, 0, 0]);
    await push([["tf-spectrogram", "data-row", "a|-100|0|0.5|-100,-100"]]);
    assert.deepEqual(await pixel(50, 0), [255, 255, 255, 255]);
    assert.deepEqual(await pixel(50, 1), [0, 0, 0, 0]);
    // Nothing drawn for an empty list or a bottom that is not a number.
    await push([["tf-spectrogram", "data-row", "c|-100|0|0.5|"], ["tf-spectrogram", "data-row", "d|x|0|0.5|1"]]);
    assert.deepEqual(await pixel(50, 1), [0, 0, 0, 0]);
    await push([["tf-spectrogram", "data-row", "b|-100|0|0.25|-100,-50"]]);
    assert.deepEqual(await pixel(0, 0), [0, 0, 24, 255]);
    assert.deepEqual(await pixel(99, 0), [0, 185, 155, 255]);  // t = 0.5: halfway from stop 3 to stop 4
    assert.deepEqual(await pixel(50, 1), [255, 255, 255, 255]);
    // Row 1 under the pointer is the older row, a quarter of a second ago.
    await move(500, 401);
    const s = await state();
    assert.equal(s[SG].readout, "632 Hz  0.0 dB  0.3 s ago");
    assert.equal(s[SG].ball, "1%");  // (0 + 0.02 x 50) / 100 x 1000 / 10
  });

  await check("leaving the window hides every cursor", async () => {
    await move(500, 150);
    await page.evaluate(() => window.dispatchEvent(new Event("blur")));
    const s = await state();
    assert.deepEqual(s.map((p) => [p.cursor, p.readout, p.ball ?? null]), s.map(() => [false, null, null]));
  });

  await check("a failing item is reported once and skipped", async () => {
    consoleErrors.length = 0;
    await push([["tf-spectrogram", "data-row", 5], ["tf-plot", "data-one", "1"]]);
    await push([["tf-spectrogram", "data-row", 6], ["tf-plot", "data-two", "2"]]);
    const attrs = await page.evaluate(() => [document.getElementById("tf-plot").getAttribute("data-one"),
      document.getElementById("tf-plot").getAttribute("data-two"), window.ended]);
    assert.deepEqual(attrs, ["1", "2", null]);
    assert.equal(consoleErrors.length, 1, consoleErrors.join("\n"));
    assert.ok(consoleErrors[0].startsWith("plot update failed tf-spectrogram"), consoleErrors[0]);
  });

  await check("the fixture frames' data apply and read out", async () => {
    const frame = frames.find((f) => f.name === "stored");
    await push(frame.updates);
    await move(500, 150);
    const s = await state();
    const entry = frame.updates.find(([id, a]) => id === "tf-plot" && a === "data-pts")[2].split(";")[120].split(",");
    assert.ok(s[MAG].readout.startsWith(`632 Hz  ${entry[0]} dB`), s[MAG].readout);
    assert.ok(Math.abs(parseFloat(s[MAG].ball) - Number(entry[3]) / 10) < 1e-3, s[MAG].ball);
  });
} finally {
  await close();
}

// Waits until p() holds, asking every 10 ms, for at most 10 s.
async function eventually(p) {
  for (const until = Date.now() + 10000; !p();) {
    if (Date.now() > until) throw new Error(`never came true: ${p}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

finish();
