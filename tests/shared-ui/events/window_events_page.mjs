// The window events hook's listener script in headless Chromium, run as the shell runs it (a
// query script with its `vexa` channel), driven by real keyboard and mouse input.
// Run by ctest as   node window_events_page.mjs <shared_ui_events_page_fixture>
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { check, finish, launch } from "../../support/page/harness.mjs";

const fixture = JSON.parse(execFileSync(process.argv[2], { encoding: "utf8", maxBuffer: 1 << 24 }));
const { context, page, close } = await launch({ prefix: "window-events-page-", viewport: { width: 600, height: 400 } });
try {
  page.on("pageerror", (err) => console.log(`page error: ${err.message}`));
  await page.setContent(`<!DOCTYPE html><html><body style="margin:0; height: 3000px">
    <input id="field" type="text" value="one two"><input id="box" type="checkbox">
    <label id="lab">label</label><div id="keep" data-keep-focus="">keep</div>
    <div id="plain" style="width: 200px; height: 100px">plain</div>
    <button id="outside">outside</button><div id="row" tabindex="0">row</div>
    <div role="tablist"><button role="tab" id="one">one</button><button role="tab" id="two">two</button></div>
    <div role="dialog" aria-modal="true" tabindex="-1" id="dialog"><button id="cancel">Cancel</button>
      <button id="off" disabled>Off</button><input id="tick" type="checkbox"></div></body></html>`);
  await page.evaluate(() => {
    window.posted = [];
    window.ipc = { postMessage: (text) => window.posted.push(JSON.parse(text)) };
  });
  await page.addScriptTag({ content: fixture.eval });
  const run = (script) => page.evaluate((s) => { (0, eval)(s); }, script);
  // The messages hook `id` (query 1 or 2) posted since the last call.
  const take = (id) =>
    page.evaluate((id) => {
      const mine = window.posted.filter((m) => m.params.id === id);
      window.posted = window.posted.filter((m) => m.params.id !== id);
      window.prevented = [];
      return mine.map((m) => (m.params.data.method === "send" ? m.params.data.data : m.params.data));
    }, id);
  const codes = (messages) => messages.map((m) => `${m.type} ${m.code ?? ""}`.trim());
  const focusField = () => page.evaluate(() => document.getElementById("field").focus());
  const blurAll = () => page.evaluate(() => document.activeElement && document.activeElement.blur());

  await run(fixture.install[0]);
  await run(fixture.install[1]);
  // Whether the listeners asked to prevent each key's default action (this one runs after them).
  await page.evaluate(() => {
    window.prevented = [];
    window.addEventListener("keydown", (e) => window.prevented.push([e.code, e.defaultPrevented]));
  });

  await check("two hooks install apart, the press handler once", async () => {
    assert.equal(await page.evaluate(() => window._seekRafUsers), 2);
    const names = await page.evaluate(() => Object.keys(window).filter((k) => /^_[0-9a-f_]{36}_keydown$/.test(k)));
    assert.equal(names.length, 2);
    await page.keyboard.press("KeyK");
    assert.deepEqual(codes(await take(1)), ["keydown KeyK", "keyup KeyK"]);
    assert.deepEqual(codes(await take(2)), ["keydown KeyK", "keyup KeyK"]);
  });

  await check("a held arrow repeats, a held arrow with Ctrl or another key does not", async () => {
    await blurAll();
    await page.keyboard.down("ArrowDown");
    await page.keyboard.down("ArrowDown");
    await page.keyboard.down("ArrowDown");
    await page.keyboard.up("ArrowDown");
    assert.deepEqual(codes(await take(1)), ["keydown ArrowDown", "keydown ArrowDown", "keydown ArrowDown", "keyup ArrowDown"]);
    assert.equal(await page.evaluate(() => window.scrollY), 0, "the arrow scrolled the page");
    for (const [modifier, key] of [["Control", "ArrowDown"], ["Shift", "KeyJ"]]) {
      await page.keyboard.down(modifier);
      await page.keyboard.down(key);
      await page.keyboard.down(key);
      await page.keyboard.up(key);
      await page.keyboard.up(modifier);
      const keydowns = (await take(1)).filter((m) => m.type === "keydown" && m.code === key);
      assert.equal(keydowns.length, 1, `${modifier}+${key}`);
    }
    // Shift does not stop an arrow's repeat.
    await page.keyboard.down("Shift");
    await page.keyboard.down("ArrowUp");
    await page.keyboard.down("ArrowUp");
    await page.keyboard.up("ArrowUp");
    await page.keyboard.up("Shift");
    const ups = (await take(1)).filter((m) => m.type === "keydown" && m.code === "ArrowUp");
    assert.equal(ups.length, 2);
    assert.equal(ups[0].shift, true);
  });

  await check("Space and Enter in a text field type and send nothing; elsewhere they send and do not scroll", async () => {
    await focusField();
    await page.keyboard.press("End");
    await page.keyboard.press("Space");
    await page.keyboard.press("Enter");
    assert.equal(await page.inputValue("#field"), "one two ");
    assert.deepEqual(codes(await take(1)).filter((c) => c.startsWith("keydown")), ["keydown End"]);
    await blurAll();
    await page.keyboard.press("Space");
    const messages = await take(1);
    assert.deepEqual(messages[0], { type: "keydown", code: "Space", ctrl: false, shift: false, alt: false, meta: false, typing: false, pressing: false });
    assert.equal(await page.evaluate(() => window.scrollY), 0, "Space scrolled the page");
    // A checkbox is no text field.
    await page.focus("#box");
    await page.keyboard.press("Space");
    assert.equal((await take(1))[0].typing, false);
  });

  await check("Enter and Space work a control the keyboard focused, or a card's, once, as a click; after a pointer press they stay window keys", async () => {
    await page.evaluate(() => {
      window.clicked = [];
      for (const b of document.querySelectorAll("button, input[type=checkbox], [tabindex='0']"))
        b.addEventListener("click", () => window.clicked.push(b.id));
    });
    // The focus arrives by the keyboard (a key was the last input before it moved) or by a click.
    const focusBy = async (how, id) => {
      if (how === "keys") {
        await page.keyboard.press("Shift");
        await page.focus("#" + id);
      } else {
        await page.click("#" + id);
      }
      await take(1);
      await page.evaluate(() => { window.clicked = []; });
    };
    // [how the focus came, focused element, key, pressed by it, sent as pressing, default prevented]
    const cases = [
      ["pointer", "cancel", "Enter", true, true, false],
      ["keys", "cancel", "Space", true, true, false],
      ["keys", "tick", "Space", true, true, false],
      ["keys", "tick", "Enter", true, true, true],
      ["keys", "dialog", "Enter", false, false, true],
      ["keys", "outside", "Enter", true, true, false],
      ["keys", "outside", "Space", true, true, false],
      ["keys", "outside", "NumpadEnter", true, true, false],
      ["pointer", "outside", "Enter", false, false, true],
      ["pointer", "outside", "Space", false, false, true],
      ["pointer", "outside", "NumpadEnter", false, false, true],
      ["keys", "row", "Enter", true, true, true],
      ["keys", "row", "Space", true, true, true],
      ["pointer", "row", "Space", false, false, true],
    ];
    for (const [how, id, key, pressed, pressing, prevented] of cases) {
      const what = `${key} on ${id} focused by ${how}`;
      await focusBy(how, id);
      assert.equal(await page.evaluate(() => document.documentElement.hasAttribute("data-key-focus")), pressing, what);
      await page.keyboard.press(key);
      assert.deepEqual(await page.evaluate(() => window.clicked), pressed ? [id] : [], what);
      const code = key === "NumpadEnter" ? "Enter" : key;
      assert.deepEqual((await page.evaluate(() => window.prevented)).find(([c]) => c === key), [key, prevented], what);
      const down = (await take(1)).find((m) => m.type === "keydown" && m.code === code);
      assert.equal(down.pressing, pressing, what);
    }
    // Escape hands a control the keyboard focused outside a card back to the window.
    await focusBy("keys", "outside");
    await page.keyboard.press("Escape");
    assert.equal(await page.evaluate(() => document.documentElement.hasAttribute("data-key-focus")), false);
    await page.keyboard.press("Enter");
    assert.deepEqual(await page.evaluate(() => window.clicked), []);
    assert.equal((await take(1)).find((m) => m.type === "keydown" && m.code === "Enter").pressing, false);
    // In a card it is the card's Escape, and the button keeps the keys.
    await focusBy("keys", "cancel");
    await page.keyboard.press("Escape");
    assert.equal(await page.evaluate(() => document.documentElement.hasAttribute("data-key-focus")), true);
    // A button disabled while it holds the focus presses nothing: the key stays the window's.
    await page.evaluate(() => { document.getElementById("cancel").disabled = true; });
    await take(1);
    await page.keyboard.press("Enter");
    const down = (await take(1)).find((m) => m.type === "keydown" && m.code === "Enter");
    assert.equal(down.pressing, false);
    await page.evaluate(() => { document.getElementById("cancel").disabled = false; });
    await blurAll();
  });

  await check("Left and Right on a tab select the one beside it; the ends stay", async () => {
    await page.evaluate(() => { window.clicked = []; });
    await page.keyboard.press("Shift");
    await page.focus("#one");
    for (const [key, focused] of [["ArrowRight", "two"], ["ArrowRight", "two"], ["ArrowLeft", "one"], ["ArrowLeft", "one"]]) {
      await page.keyboard.press(key);
      assert.equal(await page.evaluate(() => document.activeElement.id), focused, key);
    }
    assert.deepEqual(await page.evaluate(() => window.clicked), ["two", "one"]);
    await blurAll();
  });

  await check("Ctrl+Backspace in a text field deletes a word and is still sent; Ctrl+1 is held back from the browser", async () => {
    await page.fill("#field", "one two");
    await focusField();
    await page.keyboard.press("End");
    await page.keyboard.press("Control+Backspace");
    assert.equal(await page.inputValue("#field"), "one ");
    const down = (await take(1)).find((m) => m.type === "keydown" && m.code === "Backspace");
    assert.deepEqual(down, { type: "keydown", code: "Backspace", ctrl: true, shift: false, alt: false, meta: false, typing: true, pressing: false });
    await blurAll();
    await page.keyboard.press("Control+Digit1");
    const prevented = await page.evaluate(() => window.prevented);
    assert.deepEqual(prevented.find(([code]) => code === "Digit1"), ["Digit1", true]);
    assert.equal((await take(1)).filter((m) => m.type === "keydown" && m.code === "Digit1" && m.ctrl).length, 1);
  });

  await check("a drag sends moves while the button is down, the release, and exactly one move after it", async () => {
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.mouse.move(10, 10);
    await take(1);
    await page.mouse.down();
    await page.mouse.move(20, 30);
    await page.mouse.move(300, 200);
    await page.mouse.up();
    await page.mouse.move(100, 100);
    await page.mouse.move(110, 110);
    assert.deepEqual(await take(1), [
      { type: "mousemove", pageX: 20, pageY: 30 },
      { type: "mousemove", pageX: 300, pageY: 200 },
      { type: "mouseup", button: 0 },
      { type: "mousemove", pageX: 100, pageY: 100 },
    ]);
    await page.mouse.down({ button: "right" });
    await page.mouse.up({ button: "right" });
    assert.deepEqual((await take(1)).filter((m) => m.type === "mouseup"), [{ type: "mouseup", button: 2 }]);
  });

  await check("touch moves and lifts come as mouse messages with their pointer; mouse pointers add none", async () => {
    await page.evaluate(() => {
      const fire = (type, pointerType, x, y) =>
        window.dispatchEvent(new PointerEvent(type, { pointerId: 7, pointerType, clientX: x, clientY: y }));
      fire("pointermove", "touch", 40, 50);
      fire("pointerup", "touch", 40, 50);
      fire("pointercancel", "pen", 0, 0);
      fire("pointermove", "mouse", 1, 1);
    });
    assert.deepEqual(await take(1), [
      { type: "mousemove", pageX: 40, pageY: 50, pointerId: 7, pointerType: "touch" },
      { type: "mouseup", button: 0, pointerId: 7 },
      { type: "pointercancel", pointerId: 7 },
    ]);
  });

  await check("the window regaining focus releases the eight modifier keys", async () => {
    await page.evaluate(() => window.dispatchEvent(new FocusEvent("focus")));
    assert.deepEqual(codes(await take(1)), [
      "keyup MetaLeft", "keyup MetaRight", "keyup ControlLeft", "keyup ControlRight",
      "keyup ShiftLeft", "keyup ShiftRight", "keyup AltLeft", "keyup AltRight",
    ]);
  });

  // Presses without the browser's own focus change, so only the listeners act.
  const pressOn = (id) =>
    page.evaluate((id) => {
      document.getElementById("field").focus();
      document.getElementById(id).dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      return document.activeElement.id;
    }, id);

  await check("a press outside any field takes the focus from a text field; fields, labels and kept elements keep it", async () => {
    for (const target of ["lab", "keep", "field", "box"]) assert.equal(await pressOn(target), "field", target);
    assert.equal(await pressOn("plain"), "");
    await page.evaluate(() => document.getElementById("box").focus());
    await page.evaluate(() => document.getElementById("plain").dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    assert.equal(await page.evaluate(() => document.activeElement.id), "box", "a checkbox is no text field");
  });

  await check("removing the hooks takes their listeners away and ends their scripts", async () => {
    await take(1);
    await take(2);
    await run(fixture.remove[1]);
    assert.equal(await page.evaluate(() => window._seekRafUsers), 1);
    await page.keyboard.press("KeyQ");
    assert.deepEqual(codes(await take(1)), ["keydown KeyQ", "keyup KeyQ"]);
    assert.deepEqual(await take(2), [{ method: "return" }, { method: "drop" }]);
    await run(fixture.remove[0]);
    await run(fixture.remove[0]);  // a second removal changes nothing
    assert.equal(await page.evaluate(() => window._seekRafUsers), 0);
    await page.keyboard.press("KeyQ");
    await page.mouse.down();
    await page.mouse.move(5, 5);
    await page.mouse.up();
    assert.deepEqual(await take(1), [{ method: "return" }, { method: "drop" }]);
    assert.equal(await page.evaluate(() => Object.keys(window).filter((k) => /^_[0-9a-f_]{36}_/.test(k)).length), 0);
    // Without hooks a press no longer takes the focus away.
    assert.equal(await pressOn("plain"), "field");
  });

  await check("on a Mac page Command is the command key and Command+Backspace keeps a field's text", async () => {
    const mac = await context.newPage();
    await mac.setContent('<!DOCTYPE html><html><body><input id="field" type="text" value="one two"></body></html>');
    await mac.evaluate(() => {
      Object.defineProperty(Navigator.prototype, "platform", { get: () => "MacIntel" });
      window.posted = [];
      window.ipc = { postMessage: (text) => window.posted.push(JSON.parse(text)) };
    });
    await mac.addScriptTag({ content: fixture.eval });
    await mac.evaluate((s) => { (0, eval)(s); }, fixture.install[0]);
    await mac.evaluate(() => {
      window.prevented = [];
      window.addEventListener("keydown", (e) => window.prevented.push([e.code, e.defaultPrevented]));
    });
    await mac.keyboard.press("Meta+KeyS");
    await mac.keyboard.press("Control+KeyS");
    await mac.focus("#field");
    await mac.keyboard.press("End");
    await mac.keyboard.press("Meta+Backspace");
    const downs = await mac.evaluate(() =>
      window.posted.map((m) => m.params.data.data).filter((m) => m && m.type === "keydown" && ["KeyS", "Backspace"].includes(m.code)));
    assert.deepEqual(downs.map((m) => [m.code, m.ctrl, m.meta, m.typing]), [
      ["KeyS", true, false, false],
      ["KeyS", false, true, false],
      ["Backspace", true, false, true],
    ]);
    assert.deepEqual((await mac.evaluate(() => window.prevented)).find(([code]) => code === "Backspace"), ["Backspace", true]);
    await mac.close();
  });
} finally {
  await close();
}
finish();
