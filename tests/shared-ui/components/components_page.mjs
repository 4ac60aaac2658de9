// The shared components' page scripts in headless Chromium, answered by a real page: the
// components run natively in the fixture, every script they evaluate and every element
// rectangle they ask for goes to this page, and what the page answers goes back.
// Run by ctest as   node components_page.mjs <shared_ui_components_page_fixture>
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import readline from "node:readline";
import { check, finish, launch } from "../../support/page/harness.mjs";

const fixture = process.argv[2];
// Runs a script as the shell does: a function body with its `vexa` channel.
async function runScript(script) {
  const sent = [];
  const vexa = { send: (v) => sent.push(v) };
  const AsyncFunction = async function () {}.constructor;
  try {
    const result = await new AsyncFunction("vexa", script)(vexa);
    return { sent, result: result === undefined ? null : result };
  } catch (err) {
    return { sent, error: String(err) };
  }
}

function rectOf(selector) {
  const el = document.querySelector(selector);
  if (!el) return { error: "Failed to query the element" };
  const r = el.getBoundingClientRect();
  return { rect: [r.x, r.y, r.width, r.height] };
}

// One fixture run against `page`; `onMessage` sees the fixture's other lines (and may write
// to it). Resolves with the "done" value.
async function session(page, args, onMessage = async () => {}) {
  const child = spawn(fixture, args, { stdio: ["pipe", "pipe", "inherit"] });
  const write = (v) => child.stdin.write(JSON.stringify(v) + "\n");
  const lines = readline.createInterface({ input: child.stdout });
  try {
    for await (const line of lines) {
      const m = JSON.parse(line);
      if (m.eval !== undefined) write(await page.evaluate(runScript, m.eval));
      else if (m.rect !== undefined) write(await page.evaluate(rectOf, m.rect));
      else if (m.done !== undefined) return m.done;
      else await onMessage(m, write);
    }
    throw new Error(`the fixture ended without an answer (${args.join(" ")})`);
  } finally {
    child.stdin.end();
  }
}

const { page, close } = await launch({ prefix: "components-page-", viewport: { width: 800, height: 600 } });
try {
  page.on("pageerror", (err) => console.log(`page error: ${err.message}`));

  const TOOLTIP_PAGE = `<!DOCTYPE html><html><head><style>
    :root { --padding: 4px } body { margin: 0 }
    #hinted { position: fixed; width: 80px; height: 24px; padding: 0; border: 0 }
    .tooltip { position: fixed; white-space: normal; font: 14px sans-serif; padding: 2px 6px }
  </style></head><body><button id="hinted">Run</button><div class="tooltip">Run (Space)</div></body></html>`;
  // Hovers the button at (x, y) and applies the tooltip style the component rendered.
  const hover = async (x, y) => {
    await page.setContent(TOOLTIP_PAGE);
    await page.evaluate(([x, y]) => Object.assign(document.getElementById("hinted").style, { left: `${x}px`, top: `${y}px` }), [x, y]);
    const done = await session(page, ["tooltip"]);
    assert.equal(done.text, "Run (Space)");
    return page.evaluate((style) => {
      const tip = document.querySelector(".tooltip");
      tip.setAttribute("style", style);
      const r = tip.getBoundingClientRect();
      return { style, left: r.left, right: r.right, top: r.top, bottom: r.bottom, lines: Math.round(r.height / 17) };
    }, done.style);
  };

  await check("the tooltip sits below the hovered button, centred on it", async () => {
    const t = await hover(100, 100);
    assert.match(t.style, /opacity: 1;$/);
    assert.match(t.style, /width: \d+px;/);
    assert.equal(t.top, 124 + 4);
    assert.ok(Math.abs((t.left + t.right) / 2 - 140) <= 1, `${t.left} ${t.right}`);
  });

  await check("near the bottom of the window it goes above the button", async () => {
    const t = await hover(100, 560);  // 584 + 8 + its height > 600
    assert.equal(t.bottom, 560 - 4);
  });

  await check("at the window's right edge it stays inside, on one line", async () => {
    const t = await hover(770, 100);
    assert.ok(t.right <= 800 - 4 + 0.5, `${t.right}`);
    assert.equal(t.lines, 1);  // the fixed width keeps the text from wrapping against the edge
  });

  // The window's own style sheets: its box model and the tooltip's look.
  const sheet = (name) => readFileSync(new URL(`../../../shared-ui/assets/${name}`, import.meta.url), "utf8");
  const LONG_HINT = "Corners for the HP and LP switched on in the two strips, with the filter types set there: every "
    + "pair an octave either side of the current ones, each aligned across all positions, flattest sum first";
  await check("a long hint wraps and stays inside the window, near either edge", async () => {
    for (const x of [8, 360, 712]) {
      await page.setContent(`<!DOCTYPE html><html><head><style>${sheet("main.css")}${sheet("tooltip.css")}
        #hinted { position: fixed; left: ${x}px; top: 100px; width: 80px; height: 24px }</style></head>
        <body><button id="hinted">Crossover</button><div class="tooltip">${LONG_HINT}</div></body></html>`);
      const done = await session(page, ["tooltip", LONG_HINT]);
      assert.equal(done.text, LONG_HINT);
      const t = await page.evaluate((style) => {
        const tip = document.querySelector(".tooltip");
        tip.setAttribute("style", style);
        const r = document.createRange();
        r.selectNodeContents(tip);
        const text = r.getBoundingClientRect(), box = tip.getBoundingClientRect();
        return { text, box, lines: r.getClientRects().length, width: innerWidth };
      }, done.style);
      const where = `at ${x}: ${JSON.stringify(t)}`;
      assert.ok(t.box.left >= 0 && t.box.right <= t.width, where);
      assert.ok(t.text.left >= t.box.left && t.text.right <= t.box.right, `the text inside its box ${where}`);
      assert.ok(t.lines > 1, `wrapped ${where}`);
    }
  });

  await check("a dropdown near the bottom of an 800-pixel window opens upward", async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.setContent(`<!DOCTYPE html><body style="margin: 0">
      <div id="anchor" style="position: fixed; left: 300px; top: 700px; width: 100px; height: 30px"></div></body>`);
    const done = await session(page, ["dropdown"]);
    assert.equal(done.style, "left: 300px; top: auto; bottom: 104px; min-width: 160px; max-height: 320px;");
    await page.setViewportSize({ width: 800, height: 600 });
  });

  const MENU_PAGE = (container) => `<!DOCTYPE html><body style="margin: 0; width: 1000px; height: 800px">
    <div style="position: absolute; ${container}">
      <div class="context-menu-popup" style="position: fixed; left: 0; top: 0; width: 200px; height: 100px"></div>
    </div></body>`;
  await check("the context menu measures itself and moves inside the window and a clipping container", async () => {
    await page.setViewportSize({ width: 1000, height: 800 });
    const cases = [
      ["left: 0; top: 0", "950", "87.5", "left: 794px; top: 87.5px;"],
      ["left: 100px; top: 50px; width: 500px; height: 400px; overflow: hidden", "550", "300", "left: 394px; top: 300px;"],
      ["left: 100px; top: 50px; width: 100px; height: 50px; overflow: auto", "950", "750", "left: 794px; top: 694px;"],
    ];
    for (const [container, x, y, style] of cases) {
      await page.setContent(MENU_PAGE(container));
      assert.equal((await session(page, ["menu", x, y])).style, style, container);
    }
    await page.setViewportSize({ width: 800, height: 600 });
  });

  await check("a stepper committed with Enter reports the number and loses the focus", async () => {
    await page.setContent(`<!DOCTYPE html><body><input id="other"></body>`);
    const forwarded = [];
    let next = 0;
    const done = await session(page, ["stepper"], async (m, write) => {
      if (m.ready) {
        // The window's Enter-blur, then the field as the stepper renders it; its events go
        // to the stepper one at a time.
        await page.evaluate(({ id, value }) => {
          if (!window._stepperEnterBlur) { window._stepperEnterBlur = true; document.addEventListener('keydown', (e) => { if (e.key === 'Enter' && e.target instanceof HTMLInputElement && e.target.classList.contains('stepper')) setTimeout(() => e.target.blur()); }, true); }
          const el = document.createElement("input");
          Object.assign(el, { id, className: "stepper", type: "number", step: "1", defaultValue: value });
          document.body.append(el);
          window.events = [];
          const keep = (name, data) => window.events.push({ event: name, data });
          el.addEventListener("input", () => keep("input", { value: el.value }));
          el.addEventListener("change", () => keep("change", { value: el.value }));
          el.addEventListener("keydown", (e) => keep("keydown", { key: e.key, isComposing: e.isComposing }));
          el.addEventListener("focusout", () => keep("focusout", {}));
          el.focus();
        }, m.ready);
        await page.keyboard.press("Control+A");
        await page.keyboard.type("12.5");
        await page.keyboard.press("Enter");
        await page.waitForFunction(() => document.activeElement !== document.querySelector(".stepper"));
        forwarded.push(...(await page.evaluate(() => window.events)));
      }
      // One event at a time: the stepper's scripts come back in between.
      if (m.ready || m.fired) write(next < forwarded.length ? forwarded[next++] : { end: true });
    });
    const names = forwarded.map((e) => e.event);
    assert.ok(names.indexOf("keydown") < names.indexOf("focusout"), names.join(" "));
    // Enter commits the typed text; Chromium's change event on Enter carries the same number,
    // which is not reported again, and the focus-out finds nothing left to commit.
    assert.deepEqual(done.reported, [12.5]);
    assert.equal(await page.evaluate(() => document.querySelector(".stepper").value), "12.5");
  });

  await check("an outside value waits for a pause in typing, and only the newest", async () => {
    const s = await session(page, ["text-input"]);
    await page.clock.install();
    await page.setContent(`<!DOCTYPE html><body><input id="field" value="start"><input id="other"></body>`);
    const run = (script) => page.evaluate(runScript, script);
    const field = () => page.evaluate(() => {
      const el = document.getElementById("field");
      return { value: el.value, pending: el.dataset.pending ?? null, waiting: el.dataset.waiting ?? null };
    });
    await run(s.typing);
    // Not focused: the value goes in at once.
    await run(s.outside.typing.v1);
    assert.equal((await field()).value, "v1");

    await page.focus("#field");
    await page.keyboard.type("x");
    await run(s.outside.typing.v2);  // focused, no waiting asked: left for the focus-out
    await page.clock.runFor(5000);
    assert.equal((await field()).value, "v1x");
    await run(s.focus_out);
    assert.equal((await field()).value, "owner");

    await page.keyboard.type("y");
    await run(s.outside.typing_sync.v1);
    await run(s.outside.typing_sync.v2);
    assert.deepEqual(await field(), { value: "ownery", pending: "v2", waiting: "1" });
    await page.clock.runFor(1000);
    await page.keyboard.type("z");  // typing again puts the pause off
    await page.clock.runFor(1200);
    assert.equal((await field()).value, "owneryz");
    await page.clock.runFor(800);
    assert.deepEqual(await field(), { value: "v2", pending: null, waiting: null });

    // After Enter the owner's value goes in although the field is focused.
    await page.keyboard.type("q");
    await run(s.outside.committed.v1);
    assert.equal((await field()).value, "v1");
  });
} finally {
  await close();
}
finish();
