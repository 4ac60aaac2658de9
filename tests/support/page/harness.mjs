// What every page test shares: named checks that print "ok" or "FAIL" and are counted, a
// headless Chromium with a profile folder of its own, and the exit code at the end.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

let passed = 0;
let failed = 0;

// Counts a failure that happened outside a check, e.g. while setting up.
export function fail(name, err) {
  failed++;
  console.log(`FAIL ${name}\n${err.stack}`);
}

export async function check(name, fn) {
  try {
    await fn();
    passed++;
    console.log(`ok ${name}`);
  } catch (err) {
    fail(name, err);
  }
}

// Prints the counts and exits: 0 only if every check passed and at least one ran.
export function finish() {
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 && passed > 0 ? 0 : 1);
}

// Starts Chromium on a fresh profile folder named after `prefix`. Resolves with the context,
// its first page and `close`, which closes the browser and removes the folder.
export async function launch({ prefix, viewport }) {
  const profile = mkdtempSync(path.join(tmpdir(), prefix));
  const remove = () => rmSync(profile, { recursive: true, force: true });
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: "/usr/bin/chromium",
      headless: true,
      ...(viewport ? { viewport } : {}),
      args: [
        "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
      ],
    });
  } catch (err) {
    remove();
    throw err;
  }
  const page = context.pages()[0] ?? (await context.newPage());
  const close = async () => {
    try {
      await context.close();
    } finally {
      remove();
    }
  };
  return { context, page, close };
}
