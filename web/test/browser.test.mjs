// The built page in Debian's headless Chromium, served by Python's
// http.server on 127.0.0.1 (serve.py):
//
//   node browser.test.mjs PAGE_DIR PYTHON REPORT_MODEL REPORT_SHA256
//
// PAGE_DIR is build-wasm32/web, REPORT_MODEL tests/report_model.py, which
// prints the model of the program's report, and REPORT_SHA256 the
// report.sha256 that gives the report's SHA-256.  Screenshots go to a
// temporary directory of the test's own, kept (and named) when
// SPECTRUM_KEEP_SCREENSHOTS is set: page-880.png is the README's
// docs/page.png (page-390.png and page-1280.png the other widths),
// field-error-390.png and field-error-880.png show a field's error at each
// width.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pathToFileURL } from "node:url";

import { chromium } from "playwright-core";

import { axePath, axeViolations, chromiumPath, finish, requireFiles, startBrowser, temporaryDirectory } from "./browser_harness.mjs";

const [pageDir, python, modelScript, hashFile] = process.argv.slice(2);
const programQuery = "?tones=50:1000,2500:2000,2550:3000&pi=3.14159";

if (!pageDir || !python || !modelScript || !hashFile) {
  throw new Error("usage: browser.test.mjs PAGE_DIR PYTHON REPORT_MODEL REPORT_SHA256");
}

// report.sha256 is one line in sha256sum's format.
const hashLine = /^([0-9a-f]{64}) {2}-\n$/.exec(readFileSync(hashFile, "utf8"));
if (!hashLine) {
  throw new Error(`${hashFile} is not one line of sha256sum's format`);
}
const programSha256 = hashLine[1];
requireFiles([
  [path.join(pageDir, "index.html"), "build the page: cmake --build --preset wasm32 --target page"],
  [chromiumPath, "install Debian's chromium package"],
]);
const temporary = temporaryDirectory("spectrum-page-");

const model = execFileSync(python, [modelScript], { encoding: "latin1", maxBuffer: 1 << 20 });
let harness;
let page;

// file: URLs go through for the page opened from a file (below).
before(async () => {
  harness = await startBrowser({ python, pageDir, temporary, allowFileUrls: true });
  page = harness.page;
});

after(() => finish(harness, temporary));

// What the page shows, once it has run the program and hashed its report.
async function shown() {
  await page.waitForSelector("body[data-ready]");
  await page.waitForFunction(() => document.getElementById("sha256").textContent !== "");
  return page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent;
    return {
      report: text("report"), message: text("message"), sha256: text("sha256"), verdict: text("sha256-verdict"),
      origin: text("report-origin"), search: location.search,
      // Markup other than the <bdi> that isolates each echoed value.
      markup: document.querySelectorAll("#message *:not(bdi), #message bdi *, #report *, #report-origin *, .field-error *:not(bdi):not(.hint), .field-error .hint *").length,
      images: document.images.length, scripts: document.scripts.length,
      fields: Array.from(document.querySelectorAll("#tones input[type=text]"), (input) => input.value),
      sliders: Array.from(document.querySelectorAll("#tones input.slider"), (input) => input.value),
      pi: document.querySelector('input[name="pi"]:checked').value,
      window: document.querySelector('input[name="window"]:checked').value,
      scale: document.querySelector('input[name="scale"]:checked').value,
      chartLabel: document.getElementById("spectrum-chart").getAttribute("aria-label"),
    };
  });
}

// The page opened afresh with a query.
async function open(query) {
  await page.goto(harness.base + query);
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

function columns(report, k) {
  const [, , power, real, image] = report.split("\n")[k + 1].split(",").map(Number);
  return { power, real, image };
}

function largest(values, count) {
  return values.map((value, bin) => ({ value, bin })).sort((a, b) => b.value - a.value).slice(0, count)
    .map((entry) => entry.bin).sort((a, b) => a - b);
}

function sha256(text) {
  return createHash("sha256").update(Buffer.from(text, "latin1")).digest("hex");
}

// An independent model of a spectrum with pi to double precision: each tone
// A sin(2 pi r i), r the ratio frequency / 5120 rounded to single precision as
// the program rounds it (or the exact ratio), times the periodic Hann window,
// transformed by a direct DFT; amplitude 2 |X| / (sum of the weights), phase
// in degrees.
function modelSpectrum(tones, { hann = false, singleRatio = true } = {}) {
  const n = 1024;
  const samples = Array.from({ length: n }, (_, i) => {
    let sum = 0;
    for (const { frequency, amplitude } of tones) {
      const ratio = singleRatio ? Math.fround(Math.fround(frequency) / 5120) : frequency / 5120;
      sum += Math.fround(amplitude) * Math.sin(2 * Math.PI * ratio * i);
    }
    return hann ? sum * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / n)) : sum;
  });
  const weightSum = hann ? n / 2 : n;
  return Array.from({ length: n / 2 }, (_, k) => {
    let re = 0;
    let im = 0;
    samples.forEach((x, i) => {
      const angle = (2 * Math.PI * ((k * i) % n)) / n;
      re += x * Math.cos(angle);
      im -= x * Math.sin(angle);
    });
    return { amplitude: (2 * Math.hypot(re, im)) / weightSum, phase: (Math.atan2(im, re) * 180) / Math.PI };
  });
}

// Reads bin k through the Bin slider.
async function readBin(k) {
  await page.evaluate((bin) => {
    const slider = document.getElementById("bin");
    slider.value = String(bin);
    slider.dispatchEvent(new Event("input", { bubbles: true }));
  }, k);
  return page.textContent("#bin-readout");
}

describe("the program's own state shows the program's report byte for byte", () => {
  test("the model's report has report.sha256's hash", () => {
    assert.equal(sha256(model), programSha256);
  });
  for (const query of ["", programQuery, "?pi=3.14159", "?tones=50:1000,2500:2000,2550:3000",
    "?tones=50.0:1000,2500:2000.00,2550:3000", "?window=rectangular"]) {
    test(`query ${JSON.stringify(query)}`, async () => {
      const state = await open(query);
      assert.equal(state.report, model);
      assert.equal(state.sha256, programSha256);
      assert.equal(state.verdict, "equals the program's, as report.sha256 gives it.");
      assert.match(state.origin, /^The program's own report: spectrum\.wasm printed it .*exit status 0.*same bytes/);
      assert.equal(state.message, "");
      assert.equal(state.search, programQuery);
    });
  }
});

// Whether the report is the program's is decided by its bytes: tones whose
// single-precision values are the program's, or a silent extra tone, give
// its bytes, and both labels say so; any other state, neither.
const truths = [
  ["?tones=50.000001:1000,2500:2000,2550:3000.0001", true],
  ["?tones=50:1000,2500:2000,2550:3000,1000:0", true],
  ["?tones=50:1000,2500:2000,2550:3000,0:6000", true],
  ["?tones=50.00001:1000,2500:2000,2550:3000", false],
  ["?tones=50:1000,2500:2000,2550:3000&window=hann", false],
  ["?tones=50:1000,2500:2000,2550:3000,1000:0.001", false],
];

describe("the report's two labels agree, and follow its bytes", () => {
  for (const [query, isProgram] of truths) {
    test(`${query}: ${isProgram ? "the program's" : "not the program's"}`, async () => {
      const state = await open(query);
      assert.equal(state.message, "");
      assert.equal(state.report === model, isProgram);
      assert.equal(state.sha256 === programSha256, isProgram);
      assert.equal(state.verdict, isProgram ? "equals the program's, as report.sha256 gives it."
        : "differs from the program's, as report.sha256 gives it.");
      assert.match(state.origin, isProgram ? /^The program's own report/ : /^This is no longer the program's fixed report/);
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
  [`?tones=${Array(8).fill("2.5:6000").join(",")}&window=hann`, "the same with the Hann window keeps them too", (values, report) => {
    report.split("\n").slice(1, -1).forEach((line) => assert.equal(line.length, 52, line));
    assert.ok(values[0] > 20000, `bin 0: ${values[0]}`);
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

// 0 Hz and 2560 Hz are zero at every sample: the page says why the report is
// silent, and says nothing when it is not.
const silences = [
  ["?tones=0:6000,2560:6000", true],
  ["?tones=0:6000,2560:6000&pi=exact&window=hann", true],
  ["?tones=1000:0", true],
  ["?tones=2559.5:6000", false],
  ["?tones=5:6000", false],
];

// The note, shown over the flat chart, moves nothing: the controls below
// stand where they stand for a state that is not silent.
describe("a silent report is explained", () => {
  const places = () => page.evaluate(() => ["zoom-in", "bin", "samples-title", "report"].map((id) => {
    const box = document.getElementById(id).getBoundingClientRect();
    return `${id} ${box.left},${box.top + scrollY}`;
  }));
  for (const [width, height] of [[390, 844], [880, 1000], [1280, 800]]) {
    for (const [query, silent] of silences) {
      test(`${width} px, ${query}: ${silent ? "silent" : "not silent"}`, async () => {
        await page.setViewportSize({ width, height });
        try {
          // A state that is not silent, with as many tones.
          const count = new URLSearchParams(query).get("tones").split(",").length;
          await open(`?tones=${Array(count).fill("1000:1").join(",")}`);
          const placesBefore = await places();
          const state = await open(query);
          assert.equal(amplitudes(state.report).every((value) => value === 0), silent);
          assert.equal(await page.isVisible("#silence"), silent);
          assert.deepEqual(await places(), placesBefore);
          if (silent) {
            // Over the chart, inside its box.
            const [note, chart] = await page.evaluate(() => ["silence", "spectrum-chart"]
              .map((id) => document.getElementById(id).getBoundingClientRect().toJSON()));
            assert.ok(note.top >= chart.top && note.bottom <= chart.bottom && note.right <= chart.right, JSON.stringify({ note, chart }));
          }
        } finally {
          await page.setViewportSize({ width: 880, height: 1000 });
        }
      });
    }
  }
});

// The note's figure, 1234.5 Hz held as a 1234.49997 Hz tone, measured on the
// report that the C++ code prints (pi to double precision): it matches a
// model whose ratio is rounded to single precision, not one with the exact
// 1234.5 / 5120.
test("a typed 1234.5 Hz is a tone of 1234.49997 Hz, as the note says", async () => {
  assert.match(await page.textContent("#controls .note"), /a typed 1234\.5 Hz becomes a tone of\s+1234\.49997 Hz/);
  assert.equal((Math.fround(1234.5 / 5120) * 5120).toFixed(5), "1234.49997");
  const state = await open("?tones=1234.5:6000&pi=exact");
  const values = amplitudes(state.report);
  const single = modelSpectrum([{ frequency: 1234.5, amplitude: 6000 }]);
  const exact = modelSpectrum([{ frequency: 1234.5, amplitude: 6000 }], { singleRatio: false });
  const worst = (reference) => Math.max(...values.map((value, k) => Math.abs(value - reference[k].amplitude)));
  assert.ok(worst(single) < 0.0002, `single-precision ratio: off by ${worst(single)}`);
  assert.ok(worst(exact) > 0.01, `exact ratio: off by ${worst(exact)}`);
});

// The window, computed by the C++ code in src/, against the direct DFT of the
// windowed samples; the amplitudes divided by the window's sum / 2.
const windowCases = [
  ["a tone on bin 200", [{ frequency: 1000, amplitude: 1000 }], (values) => {
    assert.equal(values[200], 1000);
    assert.equal(values[199], 500);
    assert.equal(values[201], 500);
    values.forEach((value, k) => assert.ok(Math.abs(k - 200) <= 1 || value === 0, `bin ${k}: ${value}`));
  }],
  ["a tone between bins 200 and 201", [{ frequency: 1002.5, amplitude: 1000 }], (values, rectangular) => {
    // The Hann window's skirts fall far faster: ten bins away, a hundredth of
    // the rectangular window's leakage or less.
    assert.ok(values[211] < rectangular[211] / 100, `bin 211: ${values[211]} against ${rectangular[211]}`);
  }],
  ["the program's three tones", [{ frequency: 50, amplitude: 1000 }, { frequency: 2500, amplitude: 2000 },
    { frequency: 2550, amplitude: 3000 }], (values) => {
    assert.deepEqual([values[10], values[500], values[510]], [1000, 2000, 3000]);
  }],
];

describe("the Hann window", () => {
  for (const [name, tones, check] of windowCases) {
    test(name, async () => {
      const query = `?tones=${tones.map((tone) => `${tone.frequency}:${tone.amplitude}`).join(",")}&pi=exact`;
      const rectangular = amplitudes((await open(query)).report);
      const state = await open(`${query}&window=hann`);
      assert.equal(state.search, `${query}&window=hann`);
      assert.equal(state.window, "hann");
      const values = amplitudes(state.report);
      const expected = modelSpectrum(tones, { hann: true });
      values.forEach((value, k) => assert.ok(Math.abs(value - expected[k].amplitude) < 0.0002, `bin ${k}: ${value}, model ${expected[k].amplitude}`));
      check(values, rectangular);
    });
  }

  test("choosing it is a change of the URL and the report", async () => {
    await open("");
    await page.check('input[name="window"][value="hann"]');
    const state = await afterChange();
    assert.equal(state.search, `${programQuery}&window=hann`);
    const values = amplitudes(state.report);
    assert.ok(Math.abs(values[10] - 1000) < 0.01 && Math.abs(values[500] - 2000) < 0.01 && Math.abs(values[510] - 3000) < 0.01,
      `${values[10]} ${values[500]} ${values[510]}`);
    assert.ok(Math.abs(values[509] - 1500) < 0.01, `${values[509]}`);
    assert.match(await page.getAttribute("#samples-chart", "aria-label"), /Hann window/);
  });
});

// Each bin's phase in degrees, computed by the entry point from the bin's
// Real and Image: against the model's phase where a tone is, and against
// the report's own columns everywhere the bin is not tiny.
const phaseCases = [
  ["?tones=1000:1000&pi=exact", [[200, -90]]],
  ["?tones=1000:1000&pi=exact&window=hann", [[199, 90], [200, -90], [201, 90]]],
  ["?tones=1002.5:1000&pi=exact", null],
  ["?tones=1002.5:1000,50:3000&pi=exact&window=hann", null],
];

describe("the readout shows each bin's phase", () => {
  for (const [query, known] of phaseCases) {
    test(query, async () => {
      const state = await open(query);
      const params = new URLSearchParams(query);
      const tones = params.get("tones").split(",").map((tone) => {
        const [frequency, amplitude] = tone.split(":").map(Number);
        return { frequency, amplitude };
      });
      const expected = modelSpectrum(tones, { hann: params.get("window") === "hann" });
      const bins = known ?? largest(amplitudes(state.report), 6).map((k) => [k, expected[k].phase]);
      for (const [k, phase] of bins) {
        const readout = await readBin(k);
        const match = / phase (-?\d+\.\d{2})°$/.exec(readout);
        assert.ok(match, readout);
        const shownPhase = Number(match[1]);
        // -180° and 180° are one angle.
        const apart = (a, b) => Math.abs(((a - b + 540) % 360) - 180);
        assert.ok(apart(shownPhase, phase) <= 0.01, `bin ${k}: ${shownPhase}°, model ${phase}°`);
        const { real, image } = columns(state.report, k);
        assert.ok(apart(shownPhase, (Math.atan2(image, real) * 180) / Math.PI) <= 0.01, `bin ${k}: ${shownPhase}° against its columns`);
      }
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
    await open("?tones=1000:1000&pi=exact&window=hann");
    await page.click("#program-tones");
    const state = await afterChange();
    assert.equal(state.report, model);
    assert.equal(state.search, programQuery);
    assert.equal(state.sha256, programSha256);
    assert.equal(state.pi, "3.14159");
    assert.equal(state.window, "rectangular");
  });

  test("no more than eight tones can be added, and the last cannot be removed", async () => {
    await open("?tones=100:1");
    assert.equal(await page.isDisabled("#remove-1"), true);
    for (let i = 0; i < 7; i += 1) {
      await page.click("#add-tone");
    }
    assert.equal(await page.isDisabled("#add-tone"), true);
    const state = await afterChange();
    assert.equal(new URLSearchParams(state.search).get("tones").split(",").length, 8);
  });

  // A removal moves the focus to the next Remove, renumbered to the name of
  // the one pressed, or to Add a tone, and says what it removed.
  const removals = [
    ["a middle tone", "#remove-2", "remove-2", "Tone 2, 2000 Hz of amplitude 2, removed: 2 tones left.", "1000:1,2500:3"],
    ["the last row", "#remove-3", "remove-2", "Tone 3, 2500 Hz of amplitude 3, removed: 2 tones left.", "1000:1,2000:2"],
  ];
  for (const [name, button, focused, said, left] of removals) {
    test(`removing ${name} says so, and keeps the focus in the rows`, async () => {
      await open("?tones=1000:1,2000:2,2500:3");
      await page.focus(button);
      await page.keyboard.press("Enter");
      const state = await afterChange();
      assert.equal(state.search, `?tones=${left}&pi=3.14159`);
      assert.equal(await page.evaluate(() => document.activeElement.id), focused);
      assert.equal(await page.textContent("#tones-status"), said);
      assert.equal(await page.getAttribute("#tones-status", "role"), "status");
      await page.press("#remove-1", "Enter");
      await afterChange();
      assert.equal(await page.evaluate(() => document.activeElement.id), "add-tone");
      assert.match(await page.textContent("#tones-status"), /^Tone 1, 1000 Hz of amplitude 1, removed: 1 tone left\.$/);
      // Another change says nothing of it.
      await page.click("#add-tone");
      await afterChange();
      assert.equal(await page.textContent("#tones-status"), "");
    });
  }

  // Moves the bin slider from its first bin to the given bin by the keyboard.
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
      "Bin 10: 50 Hz, Real 1.2879, Image -512000.0414, Power 1000.0001, phase -90.00°");
    await keyToBin(11);
    assert.match(await page.textContent("#bin-readout"),
      /^Bin 11: 55 Hz, Real -0\.0000, Image 0\.0000, Power 0\.0000, phase -?\d+\.\d{2}° \(the phase of rounding noise: the bin is all but 0\)$/);
  });

  test("the dB view reads a bin's amplitude in dB too", async () => {
    await open("");
    await page.check('input[name="scale"][value="db"]');
    assert.equal((await shown()).search, `${programQuery}&scale=db`);
    // Reloaded, the link gives the same view.
    const reloaded = await open(`${programQuery}&scale=db`);
    assert.equal(reloaded.scale, "db");
    assert.equal(reloaded.search, `${programQuery}&scale=db`);
    await keyToBin(10);
    assert.equal(await page.textContent("#bin-readout"),
      "Bin 10: 50 Hz, Real 1.2879, Image -512000.0414, Power 1000.0001, phase -90.00° (60.0 dB)");
    await page.check('input[name="scale"][value="linear"]');
    assert.doesNotMatch(await page.textContent("#bin-readout"), /dB/);
    assert.equal((await shown()).search, programQuery);
  });

  test("hovering over the spectrum reads the bin under the pointer", async () => {
    await open("?tones=1000:1000");
    const box = await page.locator("#spectrum-chart .u-over").boundingBox();
    // 1000 Hz is 1000 / 2555 of the way along the frequency axis.
    await page.mouse.move(box.x + (box.width * 1000) / 2555, box.y + box.height / 2);
    assert.match(await page.textContent("#bin-readout"), /^Bin 200: 1000 Hz, Real -?\d+\.\d{4}, Image -?\d+\.\d{4}, Power 1000\.\d{4}, phase -?\d+\.\d{2}°$/);
  });
});

// The zoom: a drag across the spectrum, kept through recomputes; the Bin
// slider and its readout stay inside it; the keyboard zooms in and resets.
describe("the zoom", () => {
  async function zoomText() {
    return page.textContent("#zoom-range");
  }

  async function binRange() {
    return page.evaluate(() => {
      const slider = document.getElementById("bin");
      return [Number(slider.min), Number(slider.max), Number(slider.value)];
    });
  }

  test("a drag zooms in, and the zoom survives a change of the tones", async () => {
    await open("?tones=2400:1000,2500:2000");
    assert.equal(await zoomText(), "The whole spectrum: bins 0 to 511.");
    const box = await page.locator("#spectrum-chart .u-over").boundingBox();
    const x = (hertz) => box.x + (box.width * hertz) / 2555;
    await page.mouse.move(x(2300), box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(x(2420), box.y + box.height / 2, { steps: 5 });
    await page.mouse.move(x(2530), box.y + box.height / 2, { steps: 5 });
    await page.mouse.up();
    const zoomed = await zoomText();
    const [, low, high, first, last] = /^Zoomed to (\d+(?:\.\d)?) to (\d+(?:\.\d)?) Hz: bins (\d+) to (\d+)\.$/.exec(zoomed) ?? [];
    assert.ok(Math.abs(Number(low) - 2300) < 10 && Math.abs(Number(high) - 2530) < 10, zoomed);
    const [min, max, value] = await binRange();
    assert.deepEqual([min, max], [Number(first), Number(last)]);
    assert.ok(value >= min && value <= max, `bin ${value}`);
    assert.match(await page.textContent("#bin-readout"), new RegExp(`^Bin ${value}: `));
    // The learner moves a tone: the zoom stays.
    await page.fill("#frequency-1", "2410");
    await afterChange();
    await page.fill("#amplitude-2", "1500");
    await afterChange();
    assert.equal(await zoomText(), zoomed);
    assert.deepEqual((await binRange()).slice(0, 2), [min, max]);
    // Reset from the keyboard.
    await page.focus("#reset-zoom");
    await page.keyboard.press("Enter");
    assert.equal(await zoomText(), "The whole spectrum: bins 0 to 511.");
    assert.deepEqual((await binRange()).slice(0, 2), [0, 511]);
  });

  test("the keyboard zooms in on the bin, and the readout stays inside", async () => {
    await open("?tones=1000:1000");
    await readBin(200);
    await page.focus("#zoom-in");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    const [min, max, value] = await binRange();
    assert.ok(min <= 200 && max >= 200 && max - min < 80, `${min} ${max}`);
    assert.equal(value, 200);
    await page.focus("#bin");
    await page.keyboard.press("End");
    assert.match(await page.textContent("#bin-readout"), new RegExp(`^Bin ${max}: `));
  });
});

// The cursor's two dashed lines cross at the selected bin's point, whatever
// moved the point: the first drawing, a new size, a new state, the dB view.
// Each step, then the bin that the readout names.
async function crosshair() {
  await twoFrames(page);
  return page.evaluate(() => {
    const chart = document.getElementById("spectrum-chart");
    const across = chart.querySelector(".u-cursor-y").getBoundingClientRect();
    const down = chart.querySelector(".u-cursor-x").getBoundingClientRect();
    const point = chart.querySelector(".u-cursor-pt");
    const box = point.getBoundingClientRect();
    return {
      line: { x: down.left, y: across.top }, point: { x: box.left + box.width / 2, y: box.top + box.height / 2 },
      shown: getComputedStyle(point).display !== "none" && box.width > 0,
      bin: /^Bin (\d+):/.exec(document.getElementById("bin-readout").textContent)?.[1],
    };
  });
}

const crosshairSteps = [
  ["after the page loads", async () => {}, "10"],
  ["after a resize to 390 px", async () => page.setViewportSize({ width: 390, height: 844 }), "10"],
  ["after a resize to 1280 px", async () => page.setViewportSize({ width: 1280, height: 800 }), "10"],
  ["after a phone is turned on its side", async () => {
    await page.setViewportSize({ width: 390, height: 844 });
    await page.setViewportSize({ width: 844, height: 390 });
  }, "10"],
  ["after a change of the tones", async () => {
    await page.fill("#amplitude-1", "250");
    await afterChange();
  }, "10"],
  ["after another bin is chosen", async () => readBin(500), "500"],
  ["in the dB view", async () => page.check('input[name="scale"][value="db"]'), "500"],
  ["after a tone is added", async () => {
    await page.click("#add-tone");
    await afterChange();
  }, "500"],
];

describe("the crosshair crosses at the selected bin's point", () => {
  before(async () => {
    await page.setViewportSize({ width: 880, height: 1000 });
    await open("");
    // The pointer away from the chart: under it, the cursor follows the
    // pointer instead; once it leaves, the cursor is on the bin again.
    await page.mouse.move(0, 0);
  });
  after(async () => page.setViewportSize({ width: 880, height: 1000 }));
  for (const [name, step, bin] of crosshairSteps) {
    test(name, async () => {
      await step();
      const at = await crosshair();
      assert.equal(at.shown, true, JSON.stringify(at));
      assert.equal(at.bin, bin);
      assert.ok(Math.abs(at.line.y - at.point.y) <= 1.5 && Math.abs(at.line.x - at.point.x) <= 1.5, JSON.stringify(at));
    });
  }
});

// Bad input typed into a control, at a phone's width and at the README's: the
// field is marked and described by its message beside it, in view, and the
// message is said by the live region; the URL and the report stay at the
// last valid state, and every other control stays enabled.
const fieldErrors = [
  ["not a number", "frequency", 1, "x", /^Tone 1: the frequency "x" is not a number\.$/],
  ["an empty field", "frequency", 1, "", /^Tone 1: the frequency is empty\.$/],
  ["a frequency above 2560 Hz", "frequency", 8, "3000", /^Tone 8: the frequency 3000 Hz is outside 0 to 2560 Hz\.$/],
  ["a negative amplitude", "amplitude", 1, "-3", /^Tone 1: the amplitude -3 is negative/],
  ["an amplitude too large for the columns", "amplitude", 8, "7000", /^Tone 8: the amplitude 7000 is larger than 6000/],
  ["an exponent", "frequency", 4, "1e-7",
    /^Tone 4: the frequency "1e-7" is a number with an exponent, which the page does not read: write it as a plain decimal, such as 2\.5 or 1000\.$/],
  ["a large exponent", "amplitude", 2, "1e308", /^Tone 2: the amplitude "1e308" is a number with an exponent/],
  ["markup", "amplitude", 1, "<b>bold</b>", /the amplitude "<b>bold<\/b>" is not a number/],
  ["a right-to-left override", "frequency", 1, "12\u202E34", /^Tone 1: the frequency holds U\+202E, a control character/],
  // Characters that show as nothing, or as a space, named by code point.
  ["a zero-width space", "frequency", 1, "10\u200B00", /^Tone 1: the frequency "10U\+200B00" is not a number\.$/],
  ["a byte order mark", "frequency", 3, "\uFEFF300", /^Tone 3: the frequency "U\+FEFF300" is not a number\.$/],
  ["a no-break space", "amplitude", 1, "5\u00A0", /^Tone 1: the amplitude "5U\+00A0" is not a number\.$/],
  ["a word joiner", "amplitude", 5, "5\u20600", /^Tone 5: the amplitude "5U\+20600" is not a number\.$/],
];
const eightTones = `?tones=${Array.from({ length: 8 }, (_, i) => `${100 * (i + 1) + 0.3}:${i + 1}`).join(",")}&pi=3.14159`;

for (const [width, height] of [[390, 844], [880, 1000]]) {
  describe(`bad input in a field at ${width} px`, () => {
    before(async () => page.setViewportSize({ width, height }));
    after(async () => page.setViewportSize({ width: 880, height: 1000 }));

    for (const [name, field, tone, text, message] of fieldErrors) {
      test(`${name}: ${JSON.stringify(text)} in tone ${tone}'s ${field}`, async () => {
        const opened = await open(eightTones);
        const enabledBefore = await page.$$eval("#controls input, #controls button",
          (controls) => controls.filter((control) => !control.disabled).map((control) => control.id || control.value));
        assert.equal(enabledBefore.length, 8 * 4 + 1 + 4);
        const selector = `#${field}-${tone}`;
        await page.locator(selector).scrollIntoViewIfNeeded();
        await page.fill(selector, text);
        const state = await shown();
        const marked = await page.evaluate((id) => {
          const input = document.getElementById(id);
          const error = document.getElementById(input.getAttribute("aria-describedby"));
          const box = error?.getBoundingClientRect();
          const other = document.querySelector("#tones input[type=text]:not([aria-invalid])");
          // Not under the chart that sticks at the top of a narrow screen.
          const seen = (element) => {
            const rect = element.getBoundingClientRect();
            return element.contains(document.elementFromPoint(rect.left + 2, rect.top + 2));
          };
          return {
            invalid: input.getAttribute("aria-invalid"),
            message: error && Array.from(error.childNodes).filter((node) => !node.classList?.contains("hint"))
              .map((node) => node.textContent).join(""),
            hint: error?.querySelector(".hint")?.textContent,
            beside: error?.parentElement === input.closest(".tone"),
            // In view, to the pixel that a scroll position rounds to.
            inView: box && box.top >= -1 && box.bottom <= innerHeight + 1 && box.left >= 0 && box.right <= innerWidth &&
              seen(error) && seen(input),
            focused: document.activeElement === input,
            alert: document.getElementById("field-alert").textContent,
            alertRole: document.getElementById("field-alert").getAttribute("role"),
            border: getComputedStyle(input).borderTopColor,
            otherBorder: getComputedStyle(other).borderTopColor,
            enabled: Array.from(document.querySelectorAll("#controls input, #controls button"))
              .filter((control) => !control.disabled).map((control) => control.id || control.value),
          };
        }, `${field}-${tone}`);
        assert.equal(marked.invalid, "true");
        assert.match(marked.message, message);
        const last = opened.fields[2 * (tone - 1) + (field === "frequency" ? 0 : 1)];
        assert.equal(marked.hint, ` Until it is mended, the page keeps its last value, ${last}; Escape brings that back.`);
        assert.equal(marked.beside, true);
        assert.equal(marked.inView, true);
        assert.notEqual(marked.border, marked.otherBorder);
        // Said by the live region, the focus still in the field.
        assert.equal(marked.alertRole, "alert");
        assert.equal(marked.alert, `${marked.message}${marked.hint}`);
        assert.equal(marked.focused, true);
        // Every control enabled before stays so (with eight tones, all but
        // Add a tone).
        assert.deepEqual(marked.enabled, enabledBefore);
        assert.equal(state.message, "");
        assert.equal(state.report, opened.report);
        assert.equal(state.search, opened.search);
        assert.deepEqual(state.sliders, opened.sliders);
        assert.equal(state.markup, 0);
        if (name === "not a number") {
          await page.screenshot({ path: path.join(temporary, `field-error-${width}.png`) });
        }
        // Escape gives back the last valid value; a valid value is taken.
        await page.press(selector, "Escape");
        const back = await shown();
        assert.deepEqual(back.fields, opened.fields);
        assert.equal(await page.getAttribute(selector, "aria-invalid"), null);
        assert.equal(await page.textContent("#field-alert"), "");
        await page.fill(selector, text);
        await page.fill(selector, field === "frequency" ? "1500" : "500");
        const mended = await afterChange();
        assert.equal(await page.getAttribute(selector, "aria-invalid"), null);
        assert.equal(await page.isEnabled("#remove-1"), true);
        assert.notEqual(mended.report, opened.report);
        assert.notEqual(mended.search, opened.search);
      });
    }
  });
}

// Typed key by key, a field's fault is said by the live region once for each
// change of fault, not at every key that keeps it ("12a" then "12a4"), and
// the page's empty message is left alone: each
// case's keys, typed into an emptied field, and what the region said, in
// order ("\b" is the Backspace key).
const faultsSaid = [
  ["a letter, then more digits", "frequency", "12a45", [/the frequency is empty\./, /"12a" is not a number\./]],
  ["past the range, then further", "frequency", "99999", [/is empty\./, /9999 Hz is outside 0 to 2560 Hz\./]],
  ["not a number, then an exponent", "amplitude", "1e5", [/is empty\./, /"1e" is not a number\./, /"1e5" is a number with an exponent/]],
  ["mended, then at fault again", "amplitude", "5x\bx", [/is empty\./, /"5x" is not a number\./, /"5x" is not a number\./]],
];

describe("a fault is said once, not at every key", () => {
  for (const [name, field, keys, said] of faultsSaid) {
    test(name, async () => {
      await open("?tones=1000:1");
      await page.evaluate(() => {
        window.said = [];
        const alert = document.getElementById("field-alert");
        new MutationObserver(() => alert.textContent && window.said.push(alert.textContent))
          .observe(alert, { childList: true, characterData: true, subtree: true });
        // The page's own message, an alert too, is not touched while empty.
        new MutationObserver(() => window.said.push("#message touched"))
          .observe(document.getElementById("message"), { childList: true, characterData: true, subtree: true });
      });
      await page.fill(`#${field}-1`, "");
      for (const key of keys) {
        await page.keyboard.press(key === "\b" ? "Backspace" : key);
      }
      // The observer's records are delivered before this evaluation runs.
      const heard = await page.evaluate(() => window.said);
      assert.equal(heard.length, said.length, JSON.stringify(heard));
      heard.forEach((text, i) => assert.match(text, said[i]));
      assert.equal(await page.getAttribute(`#${field}-1`, "aria-describedby"), `${field}-1-error`);
      // Each backspace (U+0008) among the keys takes back the character before it.
      // eslint-disable-next-line no-control-regex
      const typed = keys.replace(/.\u0008/g, "");
      assert.match(await page.textContent(`#${field}-1-error`), new RegExp(`"${typed}"|${typed} Hz`));
    });
  }
});

// A field at fault holds up nothing: the keyboard reaches every other
// control, and each works on the state in which the field keeps its last
// valid value.
test("with a field at fault, the other controls are reached and work", async () => {
  await open("?tones=1000:1,2000:2");
  await page.fill("#frequency-1", "1000x");
  const reached = [];
  for (let i = 0; i < 8; i += 1) {
    await page.keyboard.press("Tab");
    reached.push(await page.evaluate(() => document.activeElement.id || `${document.activeElement.name}=${document.activeElement.value}`));
  }
  assert.deepEqual(reached, ["slider-1", "amplitude-1", "remove-1", "frequency-2", "slider-2", "amplitude-2", "remove-2", "add-tone"]);
  await page.fill("#amplitude-2", "20");
  let state = await afterChange();
  assert.equal(state.search, "?tones=1000:1,2000:20&pi=3.14159");
  assert.deepEqual(state.fields, ["1000x", "1", "2000", "20"]);
  assert.equal(await page.getAttribute("#frequency-1", "aria-invalid"), "true");
  // Typing in another field says nothing of the first one's fault.
  assert.equal(await page.textContent("#field-alert"), "");
  await page.check('input[name="window"][value="hann"]');
  state = await afterChange();
  assert.equal(state.search, "?tones=1000:1,2000:20&pi=3.14159&window=hann");
  assert.deepEqual(state.fields, ["1000x", "1", "2000", "20"]);
  assert.equal(await page.getAttribute("#frequency-1", "aria-invalid"), "true");
  // Mended, it is taken.
  await page.fill("#frequency-1", "1500");
  state = await afterChange();
  assert.equal(state.search, "?tones=1500:1,2000:20&pi=3.14159&window=hann");
  assert.equal(await page.getAttribute("#frequency-1", "aria-invalid"), null);
});

// A change finished pushes a history entry; Back and Forward bring back each
// state, its controls with it.
describe("history", () => {
  // A tab of its own: Chromium keeps at most 50 entries.
  let shared;
  before(async () => {
    shared = page;
    page = harness.watched(await harness.context.newPage());
  });
  after(async () => {
    await page.close();
    page = shared;
  });

  test("Back and Forward across every kind of change", async () => {
    await open("");
    const start = await page.evaluate(() => history.length);
    const changes = [
      async () => {
        // Typing, key by key, makes one entry, not one for each key.
        await page.fill("#frequency-1", "");
        await page.type("#frequency-1", "1000.25");
        await page.press("#frequency-1", "Tab");
      },
      async () => page.click("#add-tone"),
      async () => page.check('input[name="pi"][value="exact"]'),
      async () => page.check('input[name="window"][value="hann"]'),
      async () => page.click("#remove-2"),
      // The view in dB is a state too, a link that Back undoes.
      async () => page.check('input[name="scale"][value="db"]'),
      async () => page.click("#program-tones"),
    ];
    const states = [await shown()];
    for (const change of changes) {
      await change();
      states.push(await afterChange());
    }
    assert.equal(await page.evaluate(() => history.length), start + changes.length);
    assert.deepEqual(states.map((state) => state.search), [programQuery,
      "?tones=1000.25:1000,2500:2000,2550:3000&pi=3.14159",
      "?tones=1000.25:1000,2500:2000,2550:3000,1000:1000&pi=3.14159",
      "?tones=1000.25:1000,2500:2000,2550:3000,1000:1000&pi=exact",
      "?tones=1000.25:1000,2500:2000,2550:3000,1000:1000&pi=exact&window=hann",
      "?tones=1000.25:1000,2550:3000,1000:1000&pi=exact&window=hann",
      "?tones=1000.25:1000,2550:3000,1000:1000&pi=exact&window=hann&scale=db",
      `${programQuery}&scale=db`]);
    assert.deepEqual(states.map((state) => /^The spectrum: amplitude in dB /.test(state.chartLabel)),
      [...Array(6).fill(false), true, true]);
    const same = (state, expected) => {
      for (const key of ["search", "report", "sha256", "fields", "sliders", "pi", "window", "scale", "chartLabel", "origin"]) {
        assert.deepEqual(state[key], expected[key], key);
      }
    };
    for (let i = states.length - 2; i >= 0; i -= 1) {
      await page.goBack();
      same(await afterChange(), states[i]);
    }
    for (let i = 1; i < states.length; i += 1) {
      await page.goForward();
      same(await afterChange(), states[i]);
    }
  });

  test("a slider's drag is one entry", async () => {
    await open("?tones=1000:1");
    const start = await page.evaluate(() => history.length);
    const box = await page.locator("#slider-1").boundingBox();
    await page.mouse.move(box.x + box.width * 0.39, box.y + box.height / 2);
    await page.mouse.down();
    for (const part of [0.45, 0.5, 0.55, 0.6]) {
      await page.mouse.move(box.x + box.width * part, box.y + box.height / 2);
    }
    await page.mouse.up();
    const dragged = await afterChange();
    assert.equal(await page.evaluate(() => history.length), start + 1);
    assert.notEqual(dragged.search, "?tones=1000:1&pi=3.14159");
    await page.goBack();
    assert.deepEqual((await afterChange()).fields, ["1000", "1"]);
  });

  // Arrow-key steps on one slider, while it keeps the focus, are one change,
  // as a drag is: each case's keys, then the fields after each Back, newest
  // first, down to the state before the keys.
  const press = (selector, key, times = 1) => async () => {
    await page.focus(selector);
    for (let i = 0; i < times; i += 1) {
      await page.keyboard.press(key);
    }
  };
  const keyRuns = [
    ["three presses on a slider are one entry", [press("#slider-1", "ArrowRight", 3)],
      [["1000", "1", "2000", "2"]]],
    ["a press on another slider starts a new entry",
      [press("#slider-1", "ArrowRight", 2), press("#slider-2", "ArrowLeft"), press("#slider-2", "ArrowLeft")],
      [["1001", "1", "2000", "2"], ["1000", "1", "2000", "2"]]],
    ["the focus leaving ends the run", [press("#slider-1", "ArrowRight"), press("#amplitude-1", "Tab"),
      press("#slider-1", "ArrowRight")], [["1000.5", "1", "2000", "2"], ["1000", "1", "2000", "2"]]],
    ["a change of another control ends it", [press("#slider-1", "ArrowRight"),
      async () => page.fill("#amplitude-2", "3"), press("#slider-1", "ArrowUp")],
    [["1000.5", "1", "2000", "3"], ["1000.5", "1", "2000", "2"], ["1000", "1", "2000", "2"]]],
    ["a drag after the presses is an entry of its own", [press("#slider-1", "ArrowRight", 2), async () => {
      const box = await page.locator("#slider-1").boundingBox();
      await page.mouse.move(box.x + box.width * 0.2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width * 0.3, box.y + box.height / 2, { steps: 3 });
      await page.mouse.up();
    }], [["1001", "1", "2000", "2"], ["1000", "1", "2000", "2"]]],
  ];

  for (const [name, actions, backs] of keyRuns) {
    test(name, async () => {
      await open("?tones=1000:1,2000:2");
      const start = await page.evaluate(() => history.length);
      for (const action of actions) {
        await action();
      }
      const done = await afterChange();
      assert.equal(await page.evaluate(() => history.length), start + backs.length, JSON.stringify(done.fields));
      for (const fields of backs) {
        await page.goBack();
        assert.deepEqual((await afterChange()).fields, fields);
      }
      assert.equal((await shown()).search, "?tones=1000:1,2000:2&pi=3.14159");
    });
  }

  // Back draws the rows again: the focus stays on the control of the same
  // name, or goes to Add a tone where its row is gone, never to the top of
  // the page.
  const focusBacks = [
    ["a slider's key step", press("#slider-2", "ArrowRight"), "slider-2"],
    ["a value typed", async () => page.fill("#amplitude-3", "7"), "amplitude-3"],
    ["a tone removed", async () => page.click("#remove-1"), "remove-1"],
    ["a tone added", async () => page.click("#add-tone"), "add-tone"],
  ];
  for (const [name, action, focused] of focusBacks) {
    test(`the focus after Back, from ${name}`, async () => {
      await open("?tones=1000:1,2000:2,2500:3");
      await action();
      await afterChange();
      await page.goBack();
      const back = await afterChange();
      assert.equal(back.search, "?tones=1000:1,2000:2,2500:3&pi=3.14159");
      assert.equal(await page.evaluate(() => document.activeElement.id || document.activeElement.tagName), focused);
    });
  }
});

// Queries that are refused: the page shows the program's state instead.
const badQueries = [
  ["not a number", "?tones=abc:1000", /Tone 1: the frequency "abc" is not a number\./],
  ["an exponent", "?tones=1e-7:1000", /Tone 1: the frequency "1e-7" is a number with an exponent, which the page does not read: write it as a plain decimal, such as 2\.5 or 1000\./],
  ["a large exponent", "?tones=1000:1e308", /Tone 1: the amplitude "1e308" is a number with an exponent/],
  ["a zero-width space", "?tones=10%E2%80%8B00:1000", /Tone 1: the frequency "10U\+200B00" is not a number\./],
  ["a byte order mark", "?tones=%EF%BB%BF1000:1000", /Tone 1: the frequency "U\+FEFF1000" is not a number\./],
  ["an amplitude that is not a number", "?tones=1000:12a", /the amplitude "12a" is not a number/],
  ["a frequency above 2560 Hz", "?tones=2560.5:1000", /2560\.5 Hz is outside 0 to 2560 Hz/],
  ["a negative frequency", "?tones=-5:1000", /-5 Hz is outside 0 to 2560 Hz/],
  ["a negative amplitude", "?tones=1000:-1", /the amplitude -1 is negative/],
  ["a negative zero", "?tones=-0:1000", /Tone 1: the frequency -0 is a negative zero, which the page does not take: write 0\./],
  ["an amplitude too large for the columns", "?tones=1000:6001", /6001 is larger than 6000/],
  ["nine tones", `?tones=${Array(9).fill("100:1").join(",")}`, /There are 9 tones: the page takes at most 8\./],
  ["an empty tones parameter", "?tones=", /The parameter tones is empty\./],
  ["an empty pi parameter", "?tones=1000:1&pi=", /The parameter pi is empty\./],
  ["a repeated parameter", "?tones=1000:1&tones=2000:1", /The parameter tones is given more than once\./],
  ["another pi", "?pi=3.14", /pi is "3\.14"/],
  ["another window", "?window=blackman", /The window "blackman" is not one of the page's/],
  ["another scale", "?scale=log", /The scale "log" is not one of the page's: linear or db\./],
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

// Characters that reorder text: refused wherever they come from, named by
// their code point and never echoed; a right-to-left value is shown in a
// <bdi> of its own, so the page's words keep their order.
const bidiCases = [
  ["U+202E in a value", "?tones=1000%E2%80%AE:1", "U+202E"],
  ["U+202B in an amplitude", "?tones=1000:1%E2%80%AB0", "U+202B"],
  ["U+2067 in a name", "?tones%E2%81%A7=1000:1", "U+2067"],
  ["U+2069 in pi", "?pi=exact%E2%81%A9", "U+2069"],
  ["U+200F in the window", "?window=%E2%80%8Fhann", "U+200F"],
  ["U+061C in a value", "?tones=1%D8%9C000:1", "U+061C"],
];
const anyBidi = /[\u202A-\u202E\u2066-\u2069\u200E\u200F\u061C]/;

describe("bidirectional text", () => {
  for (const [name, query, codePoint] of bidiCases) {
    test(name, async () => {
      const state = await open(query);
      assert.equal(state.message, `The URL holds ${codePoint}, a control character that reorders the text around it: the page refuses it. The page shows the program's tones instead.`);
      assert.doesNotMatch(state.message, anyBidi);
      assert.equal(state.report, model);
      assert.equal(state.search, programQuery);
    });
  }

  test("a right-to-left value is isolated from the page's words", async () => {
    const state = await open("?tones=%D7%90%D7%91%D7%92:1");
    assert.equal(state.message, "Tone 1: the frequency \"אבג\" is not a number. The page shows the program's tones instead.");
    const isolated = await page.$$eval("#message bdi", (elements) => elements.map((element) => element.textContent));
    assert.deepEqual(isolated, ["אבג"]);
    // The message's first words are the page's, left to right, before it.
    const firstBox = await page.evaluate(() => {
      const range = document.createRange();
      const message = document.getElementById("message");
      range.setStart(message.firstChild, 0);
      range.setEnd(message.firstChild, 4);
      const bdi = message.querySelector("bdi").getBoundingClientRect();
      return { words: range.getBoundingClientRect().left, bdi: bdi.left, lastWords: message.lastChild.textContent };
    });
    assert.ok(firstBox.words < firstBox.bdi, JSON.stringify(firstBox));
    assert.equal(firstBox.lastWords, "\" is not a number. The page shows the program's tones instead.");
  });
});

// Links the page writes read back as the same state: a value typed into a
// field, written into the URL, opened again.
const roundTrips = [
  ["frequency", "0.0000001", "0.0000001"],
  ["frequency", "0.000000000000000000001", "0.000000000000000000001"],
  ["frequency", "2559.9999999999995", "2559.9999999999995"],
  ["frequency", "2560.0000000000001", "2560"],
  ["frequency", `0.${"0".repeat(323)}5`, `0.${"0".repeat(323)}5`],
  ["amplitude", "0.0000001", "0.0000001"],
  ["amplitude", "5999.999999999999", "5999.999999999999"],
  ["amplitude", "6000", "6000"],
  ["amplitude", ".5", "0.5"],
  // Spaces around a number are ignored, and the slider stands at the
  // number, not at the middle where a range input puts text it cannot read.
  ["frequency", "1500 ", "1500"],
  ["frequency", " 1500", "1500"],
  ["frequency", "1.", "1"],
  ["amplitude", "  250 ", "250"],
];

describe("every link the page writes reads back the same", () => {
  for (const [field, typed, written] of roundTrips) {
    test(`${field} ${typed.length > 30 ? `${typed.slice(0, 30)}…` : typed}`, async () => {
      await open("?tones=1000:1000");
      await page.fill(`#${field}-1`, typed);
      const state = await afterChange();
      const said = await page.getAttribute("#slider-1", "aria-valuetext");
      const tone = field === "frequency" ? `${written}:1000` : `1000:${written}`;
      assert.equal(state.search, `?tones=${tone}&pi=3.14159`);
      const reopened = await open(state.search);
      assert.equal(reopened.message, "");
      assert.equal(reopened.search, state.search);
      assert.equal(reopened.report, state.report);
      assert.equal(reopened.fields[field === "frequency" ? 0 : 1], written);
      // The slider, typed into and reopened, at the frequency to its step of
      // 0.5 Hz, and saying it.
      const frequency = field === "frequency" ? written : "1000";
      for (const slider of [state.sliders[0], reopened.sliders[0]]) {
        assert.equal(Number(slider), Math.round(2 * Number(frequency)) / 2, `slider at ${slider}`);
      }
      assert.equal(said, `${frequency} Hz`);
    });
  }
});

describe("axe-core finds no violation", () => {
  if (!existsSync(axePath)) {
    throw new Error(`${axePath} is missing: run npm ci --prefix web`);
  }
  for (const [width, height] of [[390, 844], [880, 1000], [1280, 800], [844, 390]]) {
    test(`${width} px, as loaded, after a change, with a field at fault and in the dB view`, async () => {
      await page.setViewportSize({ width, height });
      try {
        await open("");
        assert.deepEqual(await axeViolations(page), []);
        await page.click("#add-tone");
        await page.check('input[name="window"][value="hann"]');
        await afterChange();
        assert.deepEqual(await axeViolations(page), []);
        await page.fill("#frequency-2", "x");
        assert.deepEqual(await axeViolations(page), []);
        await page.click("#program-tones");
        await page.check('input[name="scale"][value="db"]');
        await afterChange();
        assert.deepEqual(await axeViolations(page), []);
        await open("?tones=abc:1");
        assert.deepEqual(await axeViolations(page), []);
        // Eight tones, one removed, and a field at fault in the dB view.
        await open(`${eightTones}&scale=db`);
        await page.click("#remove-8");
        await page.fill("#amplitude-7", "-1");
        assert.deepEqual(await axeViolations(page), []);
      } finally {
        await page.setViewportSize({ width: 880, height: 1000 });
      }
    });
  }
});

// Until the program has run, every control is disabled: a choice made then
// would do nothing, or be lost to the URL's state.  The WebAssembly is held
// back until the controls have been looked at.
test("while the program loads, no control can be used", async () => {
  const loading = await harness.context.newPage();
  let release;
  const held = new Promise((resolve) => {
    release = resolve;
  });
  try {
    await loading.route(/\.wasm$/, async (route) => {
      await held;
      await route.fallback();
    });
    await loading.goto(`${harness.base}?tones=1000:1,2000:2&scale=db`, { waitUntil: "domcontentloaded" });
    await loading.waitForFunction(() => document.querySelectorAll("#tones .tone").length === 2, null, { timeout: 20000 })
      .catch(() => { throw new Error("the URL's rows were not drawn while the program loaded"); });
    const enabled = await loading.evaluate(() => Array.from(document.querySelectorAll("input, button"))
      .filter((control) => !control.matches(":disabled")).map((control) => control.id || `${control.name}=${control.value}`));
    assert.deepEqual(enabled, []);
    release();
    await loading.waitForSelector("body[data-ready]");
    const ready = await loading.evaluate(() => ({
      disabled: Array.from(document.querySelectorAll("input, button")).filter((control) => control.matches(":disabled"))
        .map((control) => control.id),
      scale: document.querySelector('input[name="scale"]:checked').value,
    }));
    // With two tones, none stays disabled once it has run.
    assert.deepEqual(ready, { disabled: [], scale: "db" });
  } finally {
    release();
    await loading.close();
  }
});

// Sums, in window.layoutShift, every layout shift of the tab that no input
// caused, from its first paint on.
function watchLayoutShift(tab) {
  return tab.addInitScript(() => {
    window.layoutShift = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (!entry.hadRecentInput) {
          window.layoutShift += entry.value;
        }
      }
    }).observe({ type: "layout-shift", buffered: true });
  });
}

// Two frames after the last change: what it moved has been laid out.
function twoFrames(tab) {
  return tab.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

// The layout shift while the page loads, with the WebAssembly held back so
// that the first paint comes before it: the rows, the charts and the report
// have their room from the start.
describe("nothing jumps while the WebAssembly loads", () => {
  for (const [width, height] of [[390, 844], [880, 1000], [1280, 800], [844, 390]]) {
    for (const query of ["", eightTones, "?tones=1000:1000", "?tones=abc:1"]) {
      test(`${width} px, ${query || "the program's state"}`, async () => {
        const loading = await harness.context.newPage();
        try {
          await loading.setViewportSize({ width, height });
          await loading.route(/\.wasm$/, async (route) => {
            await new Promise((resolve) => setTimeout(resolve, 400));
            await route.fallback();
          });
          await watchLayoutShift(loading);
          await loading.goto(harness.base + query);
          await loading.waitForSelector("body[data-ready]");
          // Two frames after the last change.
          await twoFrames(loading);
          const measured = await loading.evaluate(() => ({
            shift: window.layoutShift,
            firstPaint: performance.getEntriesByName("first-contentful-paint")[0]?.startTime,
            wasm: performance.getEntriesByType("resource").filter((entry) => entry.name.endsWith(".wasm"))
              .map((entry) => entry.responseEnd),
          }));
          assert.ok(measured.firstPaint < Math.min(...measured.wasm), JSON.stringify(measured));
          assert.ok(measured.shift < 0.1, `layout shift ${measured.shift}`);
        } finally {
          await loading.close();
        }
      });
    }
  }
});

// The bin's readout keeps one height for its shortest and its longest
// lines (a bin of rounding noise in the dB view, and one of no amplitude,
// which has no dB value), at each width of its column, so that reading
// along the bins moves nothing below it.
const readings = [
  ["?tones=1000:1000", 200],
  ["?tones=1000:1000&scale=db", 511],
  ["?tones=0:1&scale=db", 511],
  [`?tones=${Array(8).fill("2.5:6000").join(",")}&scale=db`, 0],
];

describe("the readout keeps its height", () => {
  for (const [width, height] of [[390, 844], [880, 1000], [1280, 800], [844, 390], [568, 320]]) {
    test(`${width} × ${height} px`, async () => {
      await page.setViewportSize({ width, height });
      try {
        const heights = [];
        for (const [query, bin] of readings) {
          await open(query);
          const text = await readBin(bin);
          heights.push(`${(await page.locator("#bin-readout").boundingBox()).height} ${text}`);
        }
        assert.equal(new Set(heights.map((entry) => entry.split(" ")[0])).size, 1, heights.join("\n"));
      } finally {
        await page.setViewportSize({ width: 880, height: 1000 });
      }
    });
  }
});

// A field's message, shown and taken away again, moves none of the controls
// of its row or of the rows above it: the row keeps a line for it.  A message
// longer than that line moves the rows below it, a little.
describe("a field's message moves nothing above it", () => {
  for (const [width, height] of [[390, 844], [880, 1000]]) {
    for (const [field, tone, text] of [["frequency", 1, "x"], ["amplitude", 4, "-3"], ["frequency", 8, "3000"]]) {
      test(`${width} px, ${JSON.stringify(text)} in tone ${tone}'s ${field}`, async () => {
        const tab = await harness.context.newPage();
        try {
          await tab.setViewportSize({ width, height });
          await watchLayoutShift(tab);
          await tab.goto(harness.base + eightTones);
          await tab.waitForSelector("body[data-ready]");
          const selector = `#${field}-${tone}`;
          await tab.locator(selector).scrollIntoViewIfNeeded();
          const settled = async () => {
            await twoFrames(tab);
            return tab.evaluate((rows) => ({
              shift: window.layoutShift,
              error: document.querySelector(".field-error:not([hidden])")?.textContent ?? null,
              // Each control's place in the document, down to the row at fault.
              boxes: Array.from(document.querySelectorAll("#tones .tone")).slice(0, rows).flatMap((row) =>
                Array.from(row.querySelectorAll("input, button, .tone-name"), (element) => {
                  const box = element.getBoundingClientRect();
                  return `${element.id || element.className} ${box.left},${box.top + scrollY} ${box.width}x${box.height}`;
                })),
            }), tone);
          };
          const settledBefore = await settled();
          await tab.fill(selector, text);
          const withMessage = await settled();
          await tab.press(selector, "Escape");
          const mended = await settled();
          assert.ok(withMessage.error, "no message shown");
          assert.equal(mended.error, null);
          assert.deepEqual(withMessage.boxes, settledBefore.boxes);
          assert.deepEqual(mended.boxes, settledBefore.boxes);
          assert.ok(withMessage.shift - settledBefore.shift < 0.05, `layout shift ${withMessage.shift - settledBefore.shift} as the message showed`);
          assert.ok(mended.shift - settledBefore.shift < 0.1, `layout shift ${mended.shift - settledBefore.shift} in all`);
        } finally {
          await tab.close();
        }
      });
    }
  }
});

test("every control has a label and is reached with the Tab key", async () => {
  await open("");
  const unlabelled = await page.evaluate(() => Array.from(document.querySelectorAll("input, button"))
    .filter((control) => !(control.labels?.length || control.getAttribute("aria-label") || (control.tagName === "BUTTON" && control.textContent.trim())))
    .map((control) => control.outerHTML));
  assert.deepEqual(unlabelled, []);
  const reached = new Set();
  for (let i = 0; i < 50; i += 1) {
    await page.keyboard.press("Tab");
    reached.add(await page.evaluate(() => document.activeElement.id || `${document.activeElement.name}=${document.activeElement.value}`));
  }
  for (const id of ["frequency-1", "slider-1", "amplitude-1", "remove-1", "frequency-3", "add-tone", "program-tones",
    "pi=3.14159", "window=rectangular", "scale=linear", "zoom-in", "reset-zoom", "bin", "reset-samples-zoom", "report"]) {
    assert.ok(reached.has(id), `${id} is not reached: ${[...reached].join(" ")}`);
  }
});

// The spectrum stays where the eye is while a tone moves: the chart and the
// first tone's slider in view together as the page opens (on a screen as
// short as a phone on its side, once the page has scrolled to the chart),
// and with eight tones, the chart still in view, uncovered, beside or above
// the last slider once the keyboard has reached it.
describe("the chart is in view while the tones move", () => {
  for (const [width, height, scrolled] of [[390, 844], [880, 1000], [1280, 800], [844, 390, true], [667, 375, true],
    [568, 320, true]]) {
    test(`${width} × ${height} px`, async () => {
      await page.setViewportSize({ width, height });
      try {
        const inView = (selectors) => page.evaluate((list) => list.map((selector) => {
          const element = document.querySelector(selector);
          const box = element.getBoundingClientRect();
          const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
          return { selector, top: box.top, bottom: box.bottom, inside: box.top >= 0 && box.bottom <= innerHeight,
            uncovered: element.contains(hit) };
        }), selectors);
        const checks = [];
        await open("");
        if (scrolled) {
          await page.evaluate(() => document.getElementById("spectrum-title").scrollIntoView());
        }
        checks.push(...await inView(["#spectrum-chart", "#slider-1"]));
        await open(eightTones);
        await page.focus("#slider-8");
        await page.keyboard.press("ArrowRight");
        await afterChange();
        checks.push(...await inView(["#spectrum-chart", "#slider-8"]));
        for (const check of checks) {
          assert.ok(check.inside && check.uncovered, JSON.stringify(check));
        }
      } finally {
        await page.setViewportSize({ width: 880, height: 1000 });
      }
    });
  }
});

test("the page describes itself, and links to the butterflies page, which the build has beside it", async () => {
  await open("");
  assert.match(await page.getAttribute('meta[name="description"]', "content"), /^The spectrum program's own FFT, compiled to WebAssembly: .{40,}/);
  const href = await page.$eval('main a[href="butterflies.html"]', (link) => link.href);
  const response = await page.request.get(href);
  assert.equal(response.status(), 200);
  assert.match(await response.text(), /<title>[^<]*butterfl/i);
});

describe("readable at each width, with no sideways scrolling", () => {
  for (const width of [390, 880, 1280]) {
    test(`${width} px`, async () => {
      await page.setViewportSize({ width, height: 900 });
      await open("");
      const layout = await page.evaluate(() => ({
        scrollWidth: document.documentElement.scrollWidth,
        clientWidth: document.documentElement.clientWidth,
        reportFont: parseFloat(getComputedStyle(document.getElementById("report")).fontSize),
        reportOverflows: document.getElementById("report").scrollWidth > document.getElementById("report").clientWidth,
        // Every line of the report on one line of the screen: as tall as
        // the same lines that cannot wrap.
        reportWraps: (() => {
          const report = document.getElementById("report");
          const height = report.scrollHeight;
          report.style.whiteSpace = "pre";
          const wraps = report.scrollHeight !== height;
          report.style.whiteSpace = "";
          return wraps;
        })(),
        smallestFont: Math.min(...Array.from(document.querySelectorAll("body *"))
          .filter((element) => element.childNodes.length && Array.from(element.childNodes).some((node) => node.nodeType === 3 && node.textContent.trim()))
          .filter((element) => element.getClientRects().length && !element.closest(".visually-hidden"))
          .map((element) => parseFloat(getComputedStyle(element).fontSize))),
        chartsFit: Array.from(document.querySelectorAll(".chart canvas")).every((canvas) => canvas.getBoundingClientRect().right <= document.documentElement.clientWidth),
      }));
      const file = path.join(temporary, `page-${width}.png`);
      await page.screenshot({ path: file, fullPage: true });
      assert.ok(layout.scrollWidth <= layout.clientWidth, `scrollWidth ${layout.scrollWidth} > ${layout.clientWidth}`);
      assert.ok(layout.reportFont >= 12, `report font ${layout.reportFont}px`);
      assert.ok(layout.smallestFont >= 11, `smallest text ${layout.smallestFont}px`);
      assert.equal(layout.reportOverflows, false);
      assert.equal(layout.reportWraps, false);
      assert.ok(layout.chartsFit);
      await page.setViewportSize({ width: 880, height: 1000 });
    });
  }
});

// Opened as a file, the page cannot load its module: a message says why.
// With JavaScript off, the <noscript> text does.
describe("where the page cannot run", () => {
  test("opened from a file", async () => {
    const local = await harness.context.newPage();
    try {
      await local.goto(pathToFileURL(path.join(pageDir, "index.html")).href);
      assert.match(await local.textContent("#message"), /^This page was opened as a file.*python3 -m http\.server/);
      assert.equal(await local.isVisible("#message"), true);
    } finally {
      await local.close();
    }
  });

  // A file of the page's that does not arrive: the message says so, and
  // no longer that the program is running.
  const missingFiles = [
    ["page.js", /^The page could not load its script, page\.js, or the kit\.js and text\.js that it imports/],
    ["kit.js", /^The page could not load its script, page\.js, or the kit\.js and text\.js that it imports/],
    ["text.js", /^The page could not load its script, page\.js, or the kit\.js and text\.js that it imports/],
    ["spectrum.wasm", /^The page could not start: spectrum\.wasm: HTTP 404$/],
    ["vendor/uplot/dist/uPlot.esm.js", /^The page could not start: .*uPlot\.esm\.js/],
  ];
  for (const [file, message] of missingFiles) {
    test(`without ${file}`, async () => {
      // Not watched: the 404 is a console error of its own.  The context
      // still notes any request that would leave 127.0.0.1.
      const tab = await harness.context.newPage();
      try {
        await tab.route(`${harness.base}${file}`, (route) => route.fulfill({ status: 404, body: "" }));
        await tab.goto(harness.base);
        await tab.waitForFunction(() => document.getElementById("message").textContent !== "", null, { timeout: 20000 })
          .catch(() => { throw new Error(`no message without ${file}`); });
        assert.match(await tab.textContent("#message"), message);
        assert.equal(await tab.isVisible("#message"), true);
        assert.equal(await tab.textContent("#report-origin"), "");
      } finally {
        await tab.close();
      }
    });
  }

  test("with JavaScript off", async () => {
    const browser = await chromium.launch({ executablePath: chromiumPath, headless: true,
      chromiumSandbox: process.getuid?.() !== 0, args: ["--disable-gpu"] });
    try {
      const off = await browser.newPage({ javaScriptEnabled: false });
      await off.route("**/*", (route) => (new URL(route.request().url()).hostname === "127.0.0.1" ? route.continue() : route.abort()));
      await off.goto(harness.base);
      assert.match(await off.innerText("main"), /with JavaScript off, it\s+cannot run/);
    } finally {
      await browser.close();
    }
  });
});

test("no request left 127.0.0.1, no console error, no dialog", () => {
  // The program itself and the entry point, each loaded from the page's server.
  for (const file of ["spectrum.wasm", "spectrum-page.wasm", "report.sha256"]) {
    assert.ok(harness.requests.some((url) => new URL(url).pathname === `/${file}`), `${file} was not loaded`);
  }
  assert.deepEqual(harness.leaving, []);
  assert.deepEqual(harness.requests.filter((url) => new URL(url).hostname !== "127.0.0.1"), []);
  assert.deepEqual(harness.consoleErrors, []);
  assert.deepEqual(harness.dialogs, []);
});
