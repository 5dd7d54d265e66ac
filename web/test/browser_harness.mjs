// A page of the build in headless Chromium (SPECTRUM_CHROMIUM, else the
// chromium found on PATH, as Debian's package installs it), served by serve.py
// (Python's http.server) on 127.0.0.1, with every request that would leave
// the machine refused and noted.  Shared by browser.test.mjs and
// butterflies.test.mjs:
//
//   const temporary = temporaryDirectory("spectrum-page-");
//   let harness;
//   before(async () => { harness = await startBrowser({ python, pageDir, temporary }); });
//   after(() => finish(harness, temporary));
//   test("...", async () => { await harness.page.goto(harness.base); ... });
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

function findOnPath(name) {
  for (const directory of (process.env.PATH ?? "").split(path.delimiter)) {
    const candidate = path.join(directory || ".", name);
    if (directory && existsSync(candidate)) {
      return candidate;
    }
  }
  return path.join("/usr/bin", name);
}

export const chromiumPath = process.env.SPECTRUM_CHROMIUM || findOnPath("chromium");

// axe-core, pinned in package.json: a checker that nobody here wrote.
export const axePath = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "node_modules", "axe-core", "axe.min.js");

// What axe-core finds wrong in TAB's document, one line a violation.
export async function axeViolations(tab) {
  if (!(await tab.evaluate(() => "axe" in window))) {
    await tab.addScriptTag({ path: axePath });
  }
  return tab.evaluate(async () => {
    const results = await window.axe.run(document, { resultTypes: ["violations"] });
    return results.violations.map((violation) => `${violation.id} (${violation.impact}): ${violation.nodes.map((node) => node.target.join(" ")).join(", ")}`);
  });
}

// Each [file, remedy] pair: a missing file fails the test and says how to
// make it.
export function requireFiles(files) {
  for (const [file, remedy] of files) {
    if (!existsSync(file)) {
      throw new Error(`${file} is missing: ${remedy}`);
    }
  }
}

export function temporaryDirectory(prefix) {
  try {
    return mkdtempSync(path.join(os.tmpdir(), prefix));
  } catch (error) {
    throw new Error(`cannot make a temporary directory: ${error.message}`);
  }
}

// The test's end: the browser and serve.py closed, then TEMPORARY removed, or
// kept and named when SPECTRUM_KEEP_SCREENSHOTS is set.
export async function finish(harness, temporary) {
  await harness?.close();
  if (process.env.SPECTRUM_KEEP_SCREENSHOTS) {
    console.log(`screenshots kept in ${temporary}`);
  } else {
    rmSync(temporary, { recursive: true, force: true });
  }
}

// Starts serve.py on a free port and gives the server and its address.
function serve(python, pageDir) {
  const server = spawn(python, [path.join(path.dirname(fileURLToPath(import.meta.url)), "serve.py"), pageDir],
    { stdio: ["pipe", "pipe", "inherit"] });
  const address = new Promise((resolve, reject) => {
    let seen = "";
    const timer = setTimeout(() => reject(new Error(`serve.py did not start: ${seen}`)), 15000);
    server.stdout.setEncoding("utf8");
    server.stdout.on("data", (text) => {
      seen += text;
      const port = /^(\d+)\n/.exec(seen);
      if (port) {
        clearTimeout(timer);
        resolve(`http://127.0.0.1:${port[1]}/`);
      }
    });
    server.on("exit", (code) => reject(new Error(`serve.py exited with status ${code}: ${seen}`)));
  });
  return { server, address };
}

// The browser's profile goes in TEMPORARY/profile.  Requests to 127.0.0.1,
// and to file: URLs when allowFileUrls is set, go through; any other is
// aborted and noted in `leaving`.  Every request, console error, uncaught
// exception and dialog of a page passed to watched() is noted too, for the
// test to check at its end.  args are Chromium's switches beyond the
// harness's own, such as the fake microphone's.
export async function startBrowser({ python, pageDir, temporary, allowFileUrls = false, args = [] }) {
  const harness = {
    base: undefined,
    context: undefined,
    page: undefined,
    requests: [],
    leaving: [],
    consoleErrors: [],
    dialogs: [],
    watched(tab) {
      tab.on("request", (request) => harness.requests.push(request.url()));
      tab.on("console", (message) => {
        if (message.type() === "error") {
          harness.consoleErrors.push(message.text());
        }
      });
      tab.on("pageerror", (error) => harness.consoleErrors.push(`uncaught: ${error.message}`));
      tab.on("dialog", (dialog) => {
        harness.dialogs.push(dialog.message());
        dialog.dismiss();
      });
      return tab;
    },
    async close() {
      await harness.context?.close();
      // serve.py stops when its standard input closes, and so also when this
      // process ends before it gets here.
      server.stdin.end();
    },
  };
  const { server, address } = serve(python, pageDir);
  try {
    harness.base = await address;
    harness.context = await chromium.launchPersistentContext(path.join(temporary, "profile"), {
      executablePath: chromiumPath,
      headless: true,
      // Chromium's sandbox cannot run as root; Playwright passes --no-sandbox
      // when it is off.
      chromiumSandbox: process.getuid?.() !== 0,
      args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", ...args],
      viewport: { width: 880, height: 1000 },
    });
    await harness.context.route("**/*", (route) => {
      const url = new URL(route.request().url());
      if (url.hostname === "127.0.0.1" || (allowFileUrls && url.protocol === "file:")) {
        return route.continue();
      }
      harness.leaving.push(url.href);
      return route.abort();
    });
    harness.page = harness.watched(harness.context.pages()[0] ?? await harness.context.newPage());
  } catch (error) {
    await harness.close();
    throw error;
  }
  return harness;
}
