// The web remote's page in headless Chromium against a real engine and web remote, in a
// network namespace of its own. Run by ctest as
//   unshare -rn sh -c 'ip link set lo up && node remote_page.mjs <korvane>'
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { check, fail, finish, launch } from "../support/page/harness.mjs";

const korvane = process.argv[2];
const config = mkdtempSync(path.join(tmpdir(), "remote-page-"));
const env = { ...process.env, KORVANE_AUDIO_HOST: "virtual", XDG_CONFIG_HOME: config, HOME: config };
const engine = spawn(korvane, ["--engine"], { env, stdio: ["ignore", "ignore", "inherit"] });
const web = spawn(korvane, ["--web"], { env, stdio: ["ignore", "ignore", "inherit"] });
const base = "http://127.0.0.1:27431";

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
  });

  await check("Start starts a measurement and the live curves are drawn", async () => {
    await page.click("#start");
    await until("Running", async () => (await text("run")) === "Running");
    await until("a magnitude curve", async () => Number(await page.locator("#magnitude").getAttribute("data-points")) > 10);
    assert.ok(Number(await page.locator("#phase").getAttribute("data-points")) > 10);
    assert.ok(Number(await page.locator("#coherence").getAttribute("data-points")) > 10);
    assert.equal(await page.locator("#stop").isDisabled(), false);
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

  await check("a wrong token never connects", async () => {
    const other = await context.newPage();
    await other.goto(`${base}/#k=AAAAAAAAAAAAAAAAAAAAAA`);
    await until("the refusal", async () => (await other.locator("#connection").textContent()) === "Disconnected, retrying");
    await other.close();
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
