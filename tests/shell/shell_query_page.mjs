// The page's side of queries in headless Chromium: the messages a query script posts, values
// handed to a running script, and the page letting go of a query once its script ends.
// Run by ctest as   node shell_query_page.mjs <query_page_fixture>
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { check, finish, launch } from "../support/page/harness.mjs";

const fixture = JSON.parse(execFileSync(process.argv[2], { encoding: "utf8", maxBuffer: 1 << 24 }));
const { page, close } = await launch({ prefix: "shell-query-page-" });
try {
  page.on("pageerror", (err) => console.log(`page error: ${err.message}`));
  await page.setContent("<!DOCTYPE html><html><body></body></html>");
  await page.evaluate(() => {
    window.posted = [];
    window.ipc = { postMessage: (text) => window.posted.push(JSON.parse(text)) };
  });
  await page.addScriptTag({ content: fixture.eval });
  const run = (id) => page.evaluate((script) => { (0, eval)(script); }, fixture.queries[id]);
  // The messages posted for a query, once its script has let go of its channel.
  const messagesOf = async (id) => {
    await page.waitForFunction((id) => window.posted.some((m) => m.params.id === id && m.params.data.method === "drop"), id);
    return page.evaluate((id) => window.posted.filter((m) => m.params.id === id).map((m) => m.params.data), id);
  };

  await check("a script sends, returns, and then lets go", async () => {
    await run("1");
    assert.deepEqual(await messagesOf(1), [
      { method: "send", data: 1 },
      { method: "send", data: "two\u2028" },
      { method: "return", data: { done: true } },
      { method: "drop" },
    ]);
    assert.equal(await page.evaluate(() => window.getQuery(1)), null);
  });

  await check("values reach a waiting script in order", async () => {
    await run("2");
    await page.evaluate(() => {
      window.sendToQuery(2, { q: 'say "hi"\n' });
      window.sendToQuery(2, 2);
    });
    assert.deepEqual(await messagesOf(2), [{ method: "return", data: [{ q: 'say "hi"\n' }, 2] }, { method: "drop" }]);
  });

  await check("a value for a query the page no longer holds is answered with drop", async () => {
    await page.evaluate(() => { window.posted = []; window.sendToQuery(2, "late"); window.sendToQuery(77, "never"); });
    assert.deepEqual(await page.evaluate(() => window.posted.map((m) => m.params)), [
      { id: 2, data: { method: "drop" } },
      { id: 77, data: { method: "drop" } },
    ]);
  });

  await check("failures are reported as errors, an empty body as null", async () => {
    await run("3");
    await run("4");
    await run("5");
    const [invalid] = await messagesOf(3);
    assert.equal(invalid.method, "return_error");
    assert.match(invalid.data, /^Invalid JS: SyntaxError/);
    assert.deepEqual((await messagesOf(4))[0], { method: "return_error", data: "Error running JS: Error: late" });
    assert.deepEqual(await messagesOf(5), [{ method: "return" }, { method: "drop" }]);
  });
} finally {
  await close();
}
finish();
