// The page interpreter in headless Chromium, fed with batches the C++ runtime made:
// after every batch the page's HTML must equal the test document's. Run by ctest as
//   node vdom_page.mjs <vdom_page_fixture>
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import http from "node:http";
import readline from "node:readline";
import { check, finish, launch } from "../support/page/harness.mjs";

const fixture = process.argv[2];
const scripts = execFileSync(fixture, ["interpreter"], { encoding: "utf8", maxBuffer: 1 << 24 });
// Page helpers: a fresh root and interpreter, and applying one Base64 batch.
function setUp() {
  window.pageEvents = [];
  window.applyBatch = (b64) => {
    const bin = atob(b64);
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    window.interpreter.run(bytes);
    return document.getElementById("main").innerHTML;
  };
  window.freshRoot = () => {
    const main = document.createElement("div");
    main.id = "main";
    document.getElementById("main").replaceWith(main);
    window.interpreter = new Interpreter(main);
    window.interpreter.sendSerializedEvent = (body) => {
      window.pageEvents.push(body);
      return false;
    };
  };
}

const { page, close } = await launch({ prefix: "vdom-page-" });
try {
  page.on("pageerror", (err) => console.log(`page error: ${err.message}`));
  await page.setContent('<!DOCTYPE html><html><body><div id="main"></div></body></html>');
  await page.addScriptTag({ content: scripts });
  await page.evaluate(setUp);
  // The operation codes as the embedded scripts define them (generated from format.hpp).
  const op = await page.evaluate(() => ({ ...EditOp }));

  await check("random tree sequences", async () => {
    const lines = execFileSync(fixture, ["random", "40", "30"], { encoding: "utf8", maxBuffer: 1 << 26 })
      .trim().split("\n").map((l) => JSON.parse(l));
    const bySeed = new Map();
    for (const l of lines) (bySeed.get(l.seed) ?? bySeed.set(l.seed, []).get(l.seed)).push(l);
    assert.equal(bySeed.size, 40);
    for (const [seed, steps] of bySeed) {
      const htmls = await page.evaluate((batches) => {
        window.freshRoot();
        return batches.map((b) => window.applyBatch(b));
      }, steps.map((s) => s.batch));
      steps.forEach((s, i) => assert.equal(htmls[i], s.html, `seed ${seed} step ${s.step}`));
    }
  });

  await check("events from the page reach the tree and its changes come back", async () => {
    const child = spawn(fixture, ["app"], { stdio: ["pipe", "pipe", "inherit"] });
    const replies = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
    const next = async () => JSON.parse((await replies.next()).value);
    const applyAll = async (reply) => {
      let html = await page.evaluate(() => document.getElementById("main").innerHTML);
      for (const b of reply.batches) html = await page.evaluate((b) => window.applyBatch(b), b);
      assert.equal(html, reply.html);
    };
    // Hands every event the page produced to the native side, applying what comes back.
    const pump = async () => {
      for (;;) {
        const events = await page.evaluate(() => window.pageEvents.splice(0));
        if (events.length === 0) return;
        for (const ev of events) {
          child.stdin.write(JSON.stringify(ev) + "\n");
          await applyAll(await next());
        }
      }
    };
    const text = (sel) => page.textContent(sel);
    try {
      await page.evaluate(() => window.freshRoot());
      await applyAll(await next());
      await pump();
      assert.equal(await text("#marker"), "mounted 1");
      assert.equal(await page.inputValue("#name"), "start");

      await page.click("#plus");
      await pump();
      assert.equal(await text("#plus"), "count 1");
      assert.equal(await text("#log"), "click button=0 x>0");
      assert.equal(await page.getAttribute("circle", "r"), "1");

      await page.fill("#name", "");
      await page.locator("#name").pressSequentially("ab");
      await pump();
      assert.equal(await text("#echo"), "ab");
      assert.equal(await text("#log"), "key b");

      await page.evaluate(() => (window.kept = document.getElementById("item-one")));
      await page.click("#rotate");
      await pump();
      assert.deepEqual(await page.$$eval("li", (els) => els.map((e) => e.id)), ["item-two", "item-three", "item-one"]);
      assert.ok(await page.evaluate(() => document.getElementById("item-one") === window.kept), "moved, not rebuilt");
      // The item the next turn moves (to the end) keeps the focus it had; the button is pressed
      // without taking the focus itself.
      await page.focus("#item-two");
      await page.evaluate(() => document.getElementById("rotate").click());
      await pump();
      assert.deepEqual(await page.$$eval("li", (els) => els.map((e) => e.id)), ["item-three", "item-one", "item-two"]);
      assert.equal(await page.evaluate(() => document.activeElement.id), "item-two");

      // Element services answer for HTML elements only.
      const answers = await page.evaluate(() => {
        const i = window.interpreter;
        const marker = document.getElementById("marker").__vid;
        const input = document.getElementById("name").__vid;
        const textNode = document.getElementById("marker").firstChild.__vid;
        return {
          rect: i.getClientRect(marker),
          focused: i.setFocus(input, true) && document.activeElement.id,
          blurred: i.setFocus(input, false) && document.activeElement !== document.getElementById("name"),
          onText: [i.getClientRect(textNode) ?? null, i.setFocus(textNode, true), i.getScrollTop(textNode) ?? null],
        };
      });
      assert.equal(answers.rect.type, "GetClientRect");
      assert.ok(answers.rect.size[0] > 0 && answers.rect.size[1] > 0);
      assert.equal(answers.focused, "name");
      assert.equal(answers.blurred, true);
      assert.deepEqual(answers.onText, [null, false, null]);
    } finally {
      child.stdin.end();
    }
  });

  await check("native bindings ask synchronously and prevent the default", async () => {
    const received = [];
    const server = http.createServer((req, res) => {
      if (req.url === "/") {
        res.writeHead(200, { "Content-Type": "text/html" });
        res.end(`<!DOCTYPE html><html><body><div id="main"></div><script>${scripts}</script></body></html>`);
        return;
      }
      if (req.method === "POST" && req.url === "//__events") {
        received.push(JSON.parse(Buffer.from(req.headers["vexa-data"], "base64").toString("utf8")));
        res.writeHead(200);
        res.end(JSON.stringify({ preventDefault: true }));
        return;
      }
      res.writeHead(404);
      res.end();
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    try {
      const base = `http://127.0.0.1:${server.address().port}/`;
      await page.goto(base);
      const prevented = await page.evaluate(({ base, batch }) => {
        window.interpreter = new NativeInterpreter(base, true);
        window.interpreter.initialize(document.getElementById("main"));
        // A batch with a click listener: a button (id 1) under the root.
        const bytes = Uint8Array.from(atob(batch), (c) => c.charCodeAt(0));
        window.interpreter.run(bytes);
        let seen = null;
        window.addEventListener("click", (e) => (seen = e.defaultPrevented));
        document.querySelector("#main > *").dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, clientX: 5 }));
        return seen;
      }, { base, batch: clickBatch(op) });
      assert.equal(received.length, 1, JSON.stringify(received));
      assert.equal(prevented, true);
      assert.equal(received[0].name, "click");
      assert.equal(received[0].element, 1);
      assert.equal(received[0].bubbles, true);
      assert.equal(received[0].data.clientX, 5);
    } finally {
      server.close();
    }
  });

  await check("edit channel: authentication, one acknowledgement per batch, failed batches too", async () => {
    const acks = [];
    let socket;
    const server = http.createServer((req, res) => {
      res.writeHead(200, { "Content-Type": "text/html" });
      res.end(`<!DOCTYPE html><html><body><div id="main"></div><script>${scripts}</script></body></html>`);
    });
    server.on("upgrade", (req, sock) => {
      const accept = createHash("sha1")
        .update(req.headers["sec-websocket-key"] + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest("base64");
      sock.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
      socket = { sock, path: req.url };
      sock.on("data", (d) => {
        // Client frames are masked; only short frames are expected here.
        for (let i = 0; i + 1 < d.length;) {
          const op = d[i] & 0x0f;
          const len = d[i + 1] & 0x7f;
          if (op === 2) acks.push(len);
          i += 2 + 4 + len;
        }
      });
    });
    const frame = (op, payload) => Buffer.concat([Buffer.from([0x80 | op, payload.length]), payload]);
    const send = (op, bytes) => socket.sock.write(frame(op, Buffer.from(bytes)));
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    try {
      const port = server.address().port;
      await page.goto(`http://127.0.0.1:${port}/`);
      await page.evaluate((port) => {
        window.interpreter = new NativeInterpreter(`http://127.0.0.1:${port}/`, false);
        window.interpreter.initialize(document.getElementById("main"));
        window.interpreter.waitForRequest(`ws://127.0.0.1:${port}/7/client-key`, "server-key");
      }, port);
      await eventually(() => socket);
      assert.equal(socket.path, "/7/client-key");
      const ascii = (s) => [...s].map((c) => c.charCodeAt(0));
      const end = op.end_of_batch;
      send(2, [op.create_element, 5, 1, ...ascii("i"), op.append_to, 0, 1, end]); // before authentication: ignored
      send(1, ascii("wrong-key"));
      send(1, ascii("server-key"));
      send(2, [op.create_element, 1, 1, ...ascii("p"), op.create_text, 2, 1, ...ascii("b"), op.append_children, 1,
        op.append_to, 0, 1, end]);
      send(2, [99, end]); // a batch the page cannot apply
      send(2, [op.set_text, 2, 1, ...ascii("d"), end]);
      await page.waitForFunction(() => document.getElementById("main").innerHTML === "<p>d</p>", null, { timeout: 10000 });
      // A last batch as a gate: acknowledgements come in order, so once its own has come,
      // any extra one for the batches before it would have come too.
      send(2, [op.set_text, 2, 1, ...ascii("e"), end]);
      await eventually(() => acks.length >= 4);
      assert.deepEqual(acks, [0, 0, 0, 0]);
    } finally {
      socket?.sock.destroy();
      server.close();
    }
  });
} finally {
  await close();
}

// create element 1 "p", listen to click, append to root, end.
function clickBatch(op) {
  const bytes = [op.create_element, 1, 1, "p", op.new_listener, 1, 5, ..."click"].map((x) =>
    typeof x === "string" ? x.charCodeAt(0) : x);
  bytes.push(op.append_to, 0, 1, op.end_of_batch);
  return Buffer.from(bytes).toString("base64");
}

// Waits until p() holds, asking every 10 ms, for at most 10 s.
async function eventually(p) {
  for (const until = Date.now() + 10000; !p();) {
    if (Date.now() > until) throw new Error(`never came true: ${p}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

finish();
