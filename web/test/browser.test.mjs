// The built page in Debian's headless Chromium, served by Python's
// http.server on 127.0.0.1 (serve.py):
//
//   node browser.test.mjs PAGE_DIR PYTHON REPORT_MODEL README
//
// PAGE_DIR is build-wasm32/web, REPORT_MODEL tests/report_model.py, which
// prints the model of the program's report, and README the README.md whose
// sha256sum line gives the report's SHA-256.  Screenshots go to a temporary
// directory of the test's own, kept (and named) when SPECTRUM_KEEP_SCREENSHOTS
// is set: page-880.png is the README's docs/page.png.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

const [pageDir, python, modelScript, readme] = process.argv.slice(2);
const chromiumPath = "/usr/bin/chromium";
const programQuery = "?tones=50:1000,2500:2000,2550:3000&pi=3.14159";

if (!pageDir || !python || !modelScript || !readme) {
  throw new Error("usage: browser.test.mjs PAGE_DIR PYTHON REPORT_MODEL README");
}

// The one SHA-256 on the README's sha256sum lines.
const readmeHashes = new Set(readFileSync(readme, "utf8").split("\n").filter((line) => line.includes("sha256sum"))
  .flatMap((line) => line.match(/\b[0-9a-f]{64}\b/g) ?? []));
if (readmeHashes.size !== 1) {
  throw new Error(`${readme} gives ${readmeHashes.size} SHA-256 values on its sha256sum lines, not one`);
}
const [readmeSha256] = readmeHashes;
for (const [file, remedy] of [
  [path.join(pageDir, "index.html"), "build the page: cmake --build --preset wasm32 --target page"],
  [chromiumPath, "install Debian's chromium package"],
]) {
  if (!existsSync(file)) {
    throw new Error(`${file} is missing: ${remedy}`);
  }
}

let temporary;
try {
  temporary = mkdtempSync(path.join(os.tmpdir(), "spectrum-page-"));
} catch (error) {
  throw new Error(`cannot make a temporary directory: ${error.message}`);
}

const model = execFileSync(python, [modelScript], { encoding: "latin1", maxBuffer: 1 << 20 });
let server;
let base;
let context;
let page;
const requests = [];
const leaving = [];
const consoleErrors = [];
const dialogs = [];

// Starts serve.py, Python's http.server on a free port, and gives its address.
function serve() {
  server = spawn(python, [path.join(path.dirname(fileURLToPath(import.meta.url)), "serve.py"), pageDir],
    { stdio: ["pipe", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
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
}

before(async () => {
  base = await serve();
  context = await chromium.launchPersistentContext(path.join(temporary, "profile"), {
    executablePath: chromiumPath,
    headless: true,
    // Chromium's sandbox cannot run as root; Playwright passes --no-sandbox
    // when it is off.
    chromiumSandbox: process.getuid?.() !== 0,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
    viewport: { width: 880, height: 1000 },
  });
  await context.route("**/*", (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === "127.0.0.1") {
      return route.continue();
    }
    leaving.push(url.href);
    return route.abort();
  });
  page = context.pages()[0] ?? await context.newPage();
  page.on("request", (request) => requests.push(request.url()));
  page.on("console", (message) => {
    if (message.type() === "error") {
      consoleErrors.push(message.text());
    }
  });
  page.on("pageerror", (error) => consoleErrors.push(`uncaught: ${error.message}`));
  page.on("dialog", (dialog) => {
    dialogs.push(dialog.message());
    dialog.dismiss();
  });
});

after(async () => {
  await context?.close();
  // serve.py stops when its standard input closes, and so also when this
  // process ends before it gets here.
  server?.stdin.end();
  if (process.env.SPECTRUM_KEEP_SCREENSHOTS) {
    console.log(`screenshots kept in ${temporary}`);
  } else {
    rmSync(temporary, { recursive: true, force: true });
  }
});

// What the page shows, once it has run the program and hashed its report.
async function shown() {
  await page.waitForSelector("body[data-ready]");
  await page.waitForFunction(() => document.getElementById("sha256").textContent !== "");
  return page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent;
    return {
      report: text("report"), message: text("message"), sha256: text("sha256"), verdict: text("sha256-verdict"),
      origin: text("report-origin"), search: location.search,
      markup: document.querySelectorAll("#message *, #report *, #report-origin *").length,
      images: document.images.length, scripts: document.scripts.length,
    };
  });
}

// The page opened afresh with a query.
async function open(query) {
  await page.goto(base + query);
  return shown();
}

// After a change of the controls: the hash is recomputed asynchronously.
async function afterChange() {
  await page.waitForFunction(async () => {
    const bytes = new TextEncoder().encode(document.getElementById("report").textContent);
    const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
    const hex = Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
    return document.getElementById("sha256").textContent === hex;
  });
  return shown();
}

// The printed amplitude of each bin, from the report's Power column.
function amplitudes(report) {
  return report.split("\n").slice(1, -1).map((line) => Number(line.split(",")[2]));
}

function largest(values, count) {
  return values.map((value, bin) => ({ value, bin })).sort((a, b) => b.value - a.value).slice(0, count)
    .map((entry) => entry.bin).sort((a, b) => a - b);
}

function sha256(text) {
  return createHash("sha256").update(Buffer.from(text, "latin1")).digest("hex");
}

describe("the program's own state shows the program's report byte for byte", () => {
  test("the model's report has the README's hash", () => {
    assert.equal(sha256(model), readmeSha256);
  });
  for (const query of ["", programQuery, "?pi=3.14159", "?tones=50:1000,2500:2000,2550:3000",
    "?tones=50.0:1000,2500:2000.00,2550:3000"]) {
    test(`query ${JSON.stringify(query)}`, async () => {
      const state = await open(query);
      assert.equal(state.report, model);
      assert.equal(state.sha256, readmeSha256);
      assert.match(state.verdict, /^equals the hash that the README gives/);
      assert.match(state.origin, /^The program's own report: spectrum\.wasm printed it .*exit status 0.*same bytes/);
      assert.equal(state.message, "");
      assert.equal(state.search, programQuery);
    });
  }
});

// Queries and what their reports must show.
const urlStates = [
  ["?tones=1000:1000", "a tone at 1000 Hz peaks at bin 200", (values) => {
    assert.deepEqual(largest(values, 1), [200]);
    assert.ok(Math.abs(values[200] - 1000) < 0.01, `bin 200: ${values[200]}`);
  }],
  ["?tones=1002.5:1000", "a tone at 1002.5 Hz leaks into bins 199 to 202", (values) => {
    assert.deepEqual(largest(values, 4), [199, 200, 201, 202]);
    for (const bin of [199, 200, 201, 202]) {
      assert.ok(values[bin] > 100, `bin ${bin}: ${values[bin]}`);
    }
    // Half a bin from 200 and 201, one and a half from 199 and 202.
    assert.ok(values[200] > 2 * values[202] && values[201] > 2 * values[199]);
  }],
  ["?pi=exact", "pi=exact leaves 0.0000 in every bin without a tone", (values) => {
    values.forEach((value, bin) => {
      assert.equal(value, { 10: 1000, 500: 2000, 510: 3000 }[bin] ?? 0, `bin ${bin}`);
    });
  }],
  ["?tones=1000:1000&pi=exact", "one tone with pi=exact: bin 200 alone", (values) => {
    values.forEach((value, bin) => assert.equal(value, bin === 200 ? 1000 : 0, `bin ${bin}`));
  }],
  ["?tones=50:1000,2500:2000,2550:3000&pi=exact", "the program's tones with pi=exact are not its report", (values) => {
    assert.deepEqual(largest(values, 3), [10, 500, 510]);
  }],
  [`?tones=${Array(8).fill("2.5:6000").join(",")}`, "eight tones of the largest amplitude keep the columns' widths", (values, report) => {
    const lines = report.split("\n");
    assert.equal(lines.length, 514);
    lines.slice(1, -1).forEach((line) => assert.equal(line.length, 52, line));
    assert.ok(values[0] > 40000, `bin 0: ${values[0]}`);
  }],
  ["?tones=0:6000,2560:6000", "0 Hz and 2560 Hz are accepted", (values) => {
    assert.equal(values.length, 512);
  }],
];

describe("URL states", () => {
  for (const [query, name, check] of urlStates) {
    test(`${name} (${query})`, async () => {
      const state = await open(query);
      assert.equal(state.message, "");
      assert.match(state.origin, /^This is no longer the program's fixed report/);
      assert.match(state.verdict, /^differs from/);
      assert.equal(state.sha256, sha256(state.report));
      assert.equal(new URLSearchParams(state.search).get("tones") !== null, true);
      check(amplitudes(state.report), state.report);
    });
  }
});

// Changes made with the controls, from the program's state.
const controlChanges = [
  ["typing a frequency", async () => page.fill("#frequency-1", "1000"),
    "?tones=1000:1000,2500:2000,2550:3000&pi=3.14159", (values) => {
      assert.ok(Math.abs(values[200] - 1000) < 0.01 && values[10] < 0.01, `${values[200]} ${values[10]}`);
    }],
  ["typing an amplitude", async () => page.fill("#amplitude-3", "250"),
    "?tones=50:1000,2500:2000,2550:250&pi=3.14159", (values) => {
      assert.ok(Math.abs(values[510] - 250) < 0.01, `${values[510]}`);
    }],
  ["moving a frequency slider with the arrow keys", async () => {
    await page.focus("#slider-1");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    assert.equal(await page.inputValue("#frequency-1"), "51");
  }, "?tones=51:1000,2500:2000,2550:3000&pi=3.14159", (values) => {
    assert.ok(values[10] < 1000 && values[10] > 500, `${values[10]}`);
  }],
  ["choosing pi to double precision with the arrow keys", async () => {
    await page.focus('input[name="pi"][value="3.14159"]');
    await page.keyboard.press("ArrowDown");
  }, "?tones=50:1000,2500:2000,2550:3000&pi=exact", (values) => {
    assert.equal(values.filter((value) => value !== 0).length, 3);
  }],
  ["adding a tone, then removing the first", async () => {
    await page.click("#add-tone");
    await page.fill("#frequency-4", "1000");
    await page.click("#remove-1");
  }, "?tones=2500:2000,2550:3000,1000:1000&pi=3.14159", (values) => {
    assert.deepEqual(largest(values, 3), [200, 500, 510]);
  }],
];

describe("the controls change the report and the URL", () => {
  for (const [name, change, search, check] of controlChanges) {
    test(name, async () => {
      await open("");
      await change();
      const state = await afterChange();
      assert.equal(state.message, "");
      assert.equal(state.search, search);
      assert.notEqual(state.report, model);
      assert.match(state.origin, /^This is no longer the program's fixed report/);
      check(amplitudes(state.report));
    });
  }

  test("the program's tones button brings back the program's report", async () => {
    await open("?tones=1000:1000&pi=exact");
    await page.click("#program-tones");
    const state = await afterChange();
    assert.equal(state.report, model);
    assert.equal(state.search, programQuery);
    assert.equal(state.sha256, readmeSha256);
  });

  test("no more than eight tones can be added", async () => {
    await open("?tones=100:1");
    for (let i = 0; i < 7; i += 1) {
      await page.click("#add-tone");
    }
    assert.equal(await page.isDisabled("#add-tone"), true);
    const state = await afterChange();
    assert.equal(new URLSearchParams(state.search).get("tones").split(",").length, 8);
  });

  // Moves the bin slider from bin 0 to the given bin by the keyboard.
  async function keyToBin(bin) {
    await page.focus("#bin");
    await page.keyboard.press("Home");
    for (let i = 0; i < bin; i += 1) {
      await page.keyboard.press("ArrowRight");
    }
  }

  test("the bin slider reads a bin's line of the report", async () => {
    await open("");
    await keyToBin(10);
    assert.equal(await page.textContent("#bin-readout"),
      "Bin 10: 50 Hz, Real 1.2879, Image -512000.0414, Power 1000.0001");
  });

  test("the dB view reads a bin's amplitude in dB too", async () => {
    await open("");
    await page.check('input[name="scale"][value="db"]');
    await keyToBin(10);
    assert.equal(await page.textContent("#bin-readout"),
      "Bin 10: 50 Hz, Real 1.2879, Image -512000.0414, Power 1000.0001 (60.0 dB)");
    await page.check('input[name="scale"][value="linear"]');
    assert.doesNotMatch(await page.textContent("#bin-readout"), /dB/);
  });

  test("hovering over the spectrum reads the bin under the pointer", async () => {
    await open("?tones=1000:1000");
    const box = await page.locator("#spectrum-chart .u-over").boundingBox();
    // 1000 Hz is 1000 / 2555 of the way along the frequency axis.
    await page.mouse.move(box.x + (box.width * 1000) / 2555, box.y + box.height / 2);
    assert.match(await page.textContent("#bin-readout"), /^Bin 200: 1000 Hz, Real -?\d+\.\d{4}, Image -?\d+\.\d{4}, Power 1000\.\d{4}$/);
  });
});

// Queries that are refused: the page shows the program's state instead.
const badQueries = [
  ["not a number", "?tones=abc:1000", /Tone 1: the frequency "abc" is not a number\./],
  ["an amplitude that is not a number", "?tones=1000:12a", /the amplitude "12a" is not a number/],
  ["a frequency above 2560 Hz", "?tones=2560.5:1000", /2560\.5 Hz is outside 0 to 2560 Hz/],
  ["a negative frequency", "?tones=-5:1000", /-5 Hz is outside 0 to 2560 Hz/],
  ["a negative amplitude", "?tones=1000:-1", /the amplitude -1 is negative/],
  ["an amplitude too large for the columns", "?tones=1000:6001", /6001 is larger than 6000/],
  ["nine tones", `?tones=${Array(9).fill("100:1").join(",")}`, /There are 9 tones: the page takes at most 8\./],
  ["an empty tones parameter", "?tones=", /The parameter tones is empty\./],
  ["an empty pi parameter", "?tones=1000:1&pi=", /The parameter pi is empty\./],
  ["a repeated parameter", "?tones=1000:1&tones=2000:1", /The parameter tones is given more than once\./],
  ["another pi", "?pi=3.14", /pi is "3\.14"/],
  ["an unknown parameter", "?colour=red", /no parameter "colour"/],
  ["an empty tone", "?tones=1000:1,,2000:1", /Tone 2 is empty\./],
  ["markup", "?tones=<img src=x onerror=alert(1)>:1",
    /the frequency "<img src=x onerror=alert\(1\)>" is not a number/],
  ["a script", "?tones=1000:1%3Cscript%3Ealert(2)%3C/script%3E", /"1<script>alert\(2\)<\/script>" is not a number/],
];

describe("bad input in the URL shows one message and the program's state", () => {
  for (const [name, query, message] of badQueries) {
    test(`${name}: ${query}`, async () => {
      const state = await open(query);
      assert.match(state.message, message);
      assert.match(state.message, /The page shows the program's tones instead\.$/);
      assert.equal(state.report, model);
      assert.equal(state.search, programQuery);
      assert.equal(state.markup, 0);
      assert.equal(state.images, 0);
    });
  }
});

// Bad input typed into a control: the last valid state stays.
const badControls = [
  ["not a number", "#frequency-1", "abc", /Tone 1: the frequency "abc" is not a number\./],
  ["an empty field", "#frequency-1", "", /Tone 1: the frequency is empty\./],
  ["a frequency above 2560 Hz", "#frequency-1", "3000", /3000 Hz is outside 0 to 2560 Hz/],
  ["a negative amplitude", "#amplitude-1", "-3", /the amplitude -3 is negative/],
  ["an amplitude too large for the columns", "#amplitude-1", "7000", /7000 is larger than 6000/],
  ["markup", "#amplitude-1", "<b>bold</b>", /the amplitude "<b>bold<\/b>" is not a number/],
];

describe("bad input in a control shows one message and keeps the last valid state", () => {
  for (const [name, selector, text, message] of badControls) {
    test(`${name}: ${JSON.stringify(text)}`, async () => {
      const before = await open("?tones=1000:1000");
      await page.fill(selector, text);
      const state = await shown();
      assert.match(state.message, message);
      assert.equal(state.report, before.report);
      assert.equal(state.search, "?tones=1000:1000&pi=3.14159");
      assert.equal(state.markup, 0);
      // Mended, the control is taken again and the message goes.
      await page.fill(selector, selector.includes("frequency") ? "1500" : "500");
      const mended = await afterChange();
      assert.equal(mended.message, "");
      assert.notEqual(mended.report, before.report);
    });
  }
});

test("every control has a label and is reached with the Tab key", async () => {
  await open("");
  const unlabelled = await page.evaluate(() => Array.from(document.querySelectorAll("input, button"))
    .filter((control) => !(control.labels?.length || control.getAttribute("aria-label") || (control.tagName === "BUTTON" && control.textContent.trim())))
    .map((control) => control.outerHTML));
  assert.deepEqual(unlabelled, []);
  const reached = new Set();
  for (let i = 0; i < 40; i += 1) {
    await page.keyboard.press("Tab");
    reached.add(await page.evaluate(() => document.activeElement.id || `${document.activeElement.name}=${document.activeElement.value}`));
  }
  for (const id of ["frequency-1", "slider-1", "amplitude-1", "remove-1", "frequency-3", "add-tone", "program-tones",
    "pi=3.14159", "scale=linear", "bin", "report"]) {
    assert.ok(reached.has(id), `${id} is not reached: ${[...reached].join(" ")}`);
  }
});

describe("readable at each width, with no sideways scrolling", () => {
  for (const width of [390, 880]) {
    test(`${width} px`, async () => {
      await page.setViewportSize({ width, height: 900 });
      await open("");
      const layout = await page.evaluate(() => ({
        scrollWidth: document.documentElement.scrollWidth,
        clientWidth: document.documentElement.clientWidth,
        reportFont: parseFloat(getComputedStyle(document.getElementById("report")).fontSize),
        reportOverflows: document.getElementById("report").scrollWidth > document.getElementById("report").clientWidth,
        smallestFont: Math.min(...Array.from(document.querySelectorAll("body *"))
          .filter((element) => element.childNodes.length && Array.from(element.childNodes).some((node) => node.nodeType === 3 && node.textContent.trim()))
          .filter((element) => element.getClientRects().length && !element.closest(".visually-hidden"))
          .map((element) => parseFloat(getComputedStyle(element).fontSize))),
        chartsFit: Array.from(document.querySelectorAll(".chart canvas")).every((canvas) => canvas.getBoundingClientRect().right <= document.documentElement.clientWidth),
      }));
      const file = path.join(temporary, `page-${width}.png`);
      await page.screenshot({ path: file, fullPage: true });
      assert.ok(layout.scrollWidth <= layout.clientWidth, `scrollWidth ${layout.scrollWidth} > ${layout.clientWidth}`);
      assert.ok(layout.reportFont >= 11, `report font ${layout.reportFont}px`);
      assert.ok(layout.smallestFont >= 11, `smallest text ${layout.smallestFont}px`);
      assert.equal(layout.reportOverflows, false);
      assert.ok(layout.chartsFit);
      await page.setViewportSize({ width: 880, height: 1000 });
    });
  }
});

test("no request left 127.0.0.1, no console error, no dialog", () => {
  // The program itself and the entry point, each loaded from the page's server.
  for (const file of ["spectrum.wasm", "spectrum-page.wasm"]) {
    assert.ok(requests.some((url) => new URL(url).pathname === `/${file}`), `${file} was not loaded`);
  }
  assert.deepEqual(leaving, []);
  assert.deepEqual(requests.filter((url) => new URL(url).hostname !== "127.0.0.1"), []);
  assert.deepEqual(consoleErrors, []);
  assert.deepEqual(dialogs, []);
});
