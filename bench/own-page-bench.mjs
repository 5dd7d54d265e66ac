#!/usr/bin/env node
// Measures the own-signal page (own.html of the wasm32 build) in Debian's
// headless Chromium, as docs/own-signal-page.md reports it.  A benchmark run
// by hand, not a test: its figures depend on the machine and its load.
//
//   node bench/own-page-bench.mjs [--only live,open,memory,lighthouse] [--frames N] [--rounds N]
//                                 [--minutes 1,10,60] [--page-dir DIR] [--lab PATH] [--wasm-lab PATH]
//                                 [--python PATH]
//
// live        the microphone, fed by Chromium's fake device from a WAV of a
//             1 kHz tone: N frames (default 1000) of 4096 points, timed by the
//             page itself (window.ownLiveStats.lastMs, compute and draw of one
//             frame): the share over 16.7 ms, one frame at 60 Hz, its median
//             and 99th percentile.
// open        a 10-minute mono 16-bit WAV at 48 kHz, opened in the page with
//             ?window=hann&segment=4096&scale=psd, against
//             spectrum-lab --input FILE --window hann --segment 4096 --scale psd --format csv
//             native (default build/spectrum-lab of this checkout) and as
//             WebAssembly under Node's WASI (build-wasm32/spectrum-lab.wasm
//             through cmake/toolchains/wasi-run: the page's code without the
//             page), the three turning their order for N rounds (default 3):
//             the worker's elapsedMs, the page's time from the file's change
//             event until body[data-own-state] is "ready", each lab's wall
//             time from its start to its end, and how the page's CSV differs
//             from each lab's, field by field; then the page's report (its
//             download, a second pass) against each lab's --format report.
// memory      the same settings over 1, 10 and 60-minute files, each in a
//             browser of its own, once the spectrum is shown: the renderer
//             process's resident peak (VmHWM in /proc: the page, its worker
//             and both wasm instances); the page's JS heap (CDP
//             Performance.getMetrics); and for the page and for its worker
//             (attached to through CDP) the heap and its ArrayBuffers before
//             and after a garbage collection, and every WebAssembly.Memory's
//             byte length, found on the heap by Runtime.queryObjects.
// lighthouse  Lighthouse's default (mobile) run of own.html and index.html:
//             the performance and accessibility scores, and every audit of
//             those two that scored below 0.9.
//
// The recordings go into a temporary directory, removed at the end, also on
// SIGINT, SIGTERM or SIGHUP, which end the children (the server, the
// browsers, the lab) first.  Every wait has a bound and fails naming what it
// waited for.  Exit status 1 with one line where a run fails, 2 for bad usage.
import { spawn } from "node:child_process";
import { closeSync, mkdirSync, openSync, rmSync, writeSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { chromiumPath, requireFiles, startBrowser, temporaryDirectory } from "../web/test/browser_harness.mjs";

const NAME = "own-page-bench";
const ROOT = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const WASI_RUN = path.join(ROOT, "cmake", "toolchains", "wasi-run");
const RATE = 48000;
const SEGMENT = 4096;
const SETTINGS = ["--window", "hann", "--segment", String(SEGMENT), "--scale", "psd"];
const QUERY = `?window=hann&segment=${SEGMENT}&scale=psd`;
const FRAME_MS = 1000 / 60;
// A 16-bit mono hour at 48 kHz is 345.6 MB of temporary file; two hours is
// as much as the bench writes.
const MOST_MINUTES = 120;
const MOST_FRAMES = 100000;
const MOST_ROUNDS = 20;
// The bounds of the waits, in milliseconds: a busy machine may take ten
// times what an idle one does.
const ANALYSIS_WAIT = 600000;
const LIVE_WAIT_PER_FRAME = 500;
const LAB_WAIT = 900000;
const CHROMIUM_START_WAIT = 30000;
// The lab's CSV of 2049 bins is about 200 kB; no more than this is kept.
const MOST_OUTPUT = 1 << 24;

class Refused extends Error {}

function usage(message) {
  console.error(`${NAME}: ${message}; usage: node bench/own-page-bench.mjs [--only live,open,memory,lighthouse] ` +
    "[--frames N] [--rounds N] [--minutes 1,10,60] [--page-dir DIR] [--lab PATH] [--wasm-lab PATH] [--python PATH]");
  process.exit(2);
}

function wholeNumber(text, name, most) {
  if (!/^[0-9]{1,9}$/.test(text) || Number(text) < 1 || Number(text) > most) {
    usage(`${name} must be a whole number from 1 to ${most}, not ${JSON.stringify(text)}`);
  }
  return Number(text);
}

function parseArguments(argv) {
  const options = {
    only: ["live", "open", "memory", "lighthouse"],
    frames: 1000,
    rounds: 3,
    minutes: [1, 10, 60],
    pageDir: path.join(ROOT, "build-wasm32", "web"),
    lab: path.join(ROOT, "build", "spectrum-lab"),
    wasmLab: path.join(ROOT, "build-wasm32", "spectrum-lab.wasm"),
    python: "/usr/bin/python3",
  };
  for (let i = 0; i < argv.length; i += 2) {
    const [name, value] = [argv[i], argv[i + 1]];
    if (value === undefined) {
      usage(`${JSON.stringify(name)} needs a value`);
    }
    if (name === "--only") {
      options.only = value.split(",");
      const unknown = options.only.filter((part) => !["live", "open", "memory", "lighthouse"].includes(part));
      if (unknown.length || !value) {
        usage(`--only takes live, open, memory and lighthouse, not ${JSON.stringify(value)}`);
      }
    } else if (name === "--frames") {
      options.frames = wholeNumber(value, "--frames", MOST_FRAMES);
    } else if (name === "--rounds") {
      options.rounds = wholeNumber(value, "--rounds", MOST_ROUNDS);
    } else if (name === "--minutes") {
      options.minutes = value.split(",").map((part) => wholeNumber(part, "each of --minutes", MOST_MINUTES));
    } else if (name === "--page-dir") {
      options.pageDir = path.resolve(value);
    } else if (name === "--lab") {
      options.lab = path.resolve(value);
    } else if (name === "--wasm-lab") {
      options.wasmLab = path.resolve(value);
    } else if (name === "--python") {
      options.python = value;
    } else {
      usage(`unknown option ${JSON.stringify(name)}`);
    }
  }
  return options;
}

// What the run has started and must end: browsers (harnesses), children it
// spawned itself (the lab, Lighthouse's Chromium) and the temporary
// directory.
const started = {
  harnesses: new Set(), launching: new Set(), children: new Set(), temporary: undefined, python: undefined,
  pageDir: undefined,
};

// On exit, whichever way: the children killed, the directory removed.
// Playwright's own exit handler kills the browsers it launched; this one is
// moved after it at each launch (see launched()), so that no browser is
// still writing into its profile as the directory goes.
function removeAtExit() {
  for (const child of started.children) {
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {
      // already gone
    }
  }
  if (started.temporary) {
    rmSync(started.temporary, { recursive: true, force: true, maxRetries: 5 });
  }
}

// A browser of the harness, with its server, its profile in TEMPORARY.  A
// launch still under way when a signal comes is waited for and closed too;
// the exit handler is moved after Playwright's at each launch (see
// removeAtExit).
async function launched(settings) {
  const launch = startBrowser({ python: started.python, pageDir: started.pageDir, ...settings });
  started.launching.add(launch);
  try {
    const harness = await launch;
    started.harnesses.add(harness);
    return harness;
  } finally {
    started.launching.delete(launch);
    process.off("exit", removeAtExit);
    process.on("exit", removeAtExit);
  }
}

async function closed(harness) {
  started.harnesses.delete(harness);
  await harness.close();
}

let ending = false;
function onSignal(signal, number) {
  if (ending) {
    return;
  }
  ending = true;
  // The browsers closed, each within a bound; the exit handler does the rest.
  const closing = [...started.harnesses, ...started.launching].map((harness) => Promise.resolve(harness)
    .then((opened) => opened.close()).catch(() => {}));
  const bound = new Promise((resolve) => setTimeout(resolve, 10000));
  Promise.race([Promise.all(closing), bound]).finally(() => process.exit(128 + number));
}

// A child of its own process group, so that it and what it starts end
// together; it is recorded before any signal handler can run (handlers run
// from the event loop, after this returns).
function spawned(command, args, options = {}) {
  const child = spawn(command, args, { detached: true, ...options });
  started.children.add(child);
  child.on("exit", () => started.children.delete(child));
  return child;
}

function withBound(promise, bound, what) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Refused(`${what} did not finish within ${bound / 1000} s`)), bound);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

// A mono 16-bit WAV at RATE: a tone of amplitude 0.5 at toneHz plus uniform
// noise of amplitude noise from a fixed seed, the same bytes on every run,
// written a second at a time so that an hour is never whole in memory, and
// with a turn of the event loop after each, where a signal's handler runs.
async function writeRecording(file, seconds, toneHz, noise) {
  const samples = seconds * RATE;
  const header = Buffer.alloc(44);
  header.write("RIFF", 0, "latin1");
  header.writeUInt32LE(36 + 2 * samples, 4);
  header.write("WAVEfmt ", 8, "latin1");
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(RATE, 24);
  header.writeUInt32LE(2 * RATE, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36, "latin1");
  header.writeUInt32LE(2 * samples, 40);
  const descriptor = openSync(file, "w");
  try {
    const writeAll = (buffer) => {
      for (let offset = 0; offset < buffer.length;) {
        offset += writeSync(descriptor, buffer, offset, buffer.length - offset);
      }
    };
    writeAll(header);
    let state = 20240;
    const block = Buffer.alloc(2 * RATE);
    for (let second = 0; second < seconds; second++) {
      for (let i = 0; i < RATE; i++) {
        // xorshift32: uniform in [-1, 1).
        state ^= state << 13;
        state ^= state >>> 17;
        state ^= state << 5;
        state >>>= 0;
        const t = second * RATE + i;
        const x = 0.5 * Math.sin((2 * Math.PI * toneHz * t) / RATE) + noise * (state / 2 ** 31 - 1);
        block.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(x * 32768))), 2 * i);
      }
      writeAll(block);
      await new Promise((resolve) => setImmediate(resolve));
    }
  } catch (error) {
    throw new Refused(`cannot write the recording ${file}: ${error.message}`);
  } finally {
    closeSync(descriptor);
  }
  return file;
}

async function recording(minutes) {
  const file = path.join(started.temporary, `recording-${minutes}min.wav`);
  return writeRecording(file, minutes * 60, 1000, 0.02);
}

function median(values) {
  return percentile(values, 50);
}

// The nearest-rank percentile.
function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.max(0, Math.ceil((p / 100) * sorted.length) - 1)];
}

function milliseconds(value) {
  return `${value.toFixed(1)} ms`;
}

function megabytes(bytes) {
  return `${(bytes / 1e6).toFixed(1)} MB`;
}

// What the page tells about itself, hooked in before its scripts run: when
// the file control changed, when body[data-own-state] went to each state,
// every result message of its workers, and every frame time the live view
// writes into window.ownLiveStats.lastMs.
function pageHooks() {
  const bench = { changedAt: [], states: [], results: [], frames: [] };
  window.ownBench = bench;
  document.addEventListener("change", (event) => {
    if (event.target?.id === "file") {
      bench.changedAt.push(performance.now());
    }
  }, true);
  const watchBody = () => {
    new MutationObserver(() => {
      bench.states.push([document.body.dataset.ownState, performance.now()]);
    }).observe(document.body, { attributes: true, attributeFilter: ["data-own-state"] });
  };
  if (document.body) {
    watchBody();
  } else {
    document.addEventListener("DOMContentLoaded", watchBody);
  }
  const PageWorker = window.Worker;
  window.Worker = class extends PageWorker {
    constructor(...args) {
      super(...args);
      this.addEventListener("message", (event) => {
        if (event.data?.type === "result") {
          bench.results.push({ elapsedMs: event.data.elapsedMs });
        }
      });
    }
  };
  // The live view's statistics: each assignment of lastMs is a frame.
  const watchStats = (stats) => {
    if (!stats || typeof stats !== "object") {
      return stats;
    }
    let last = stats.lastMs;
    Object.defineProperty(stats, "lastMs", {
      configurable: true,
      enumerable: true,
      get: () => last,
      set: (value) => {
        last = value;
        bench.frames.push(value);
      },
    });
    return stats;
  };
  let current;
  Object.defineProperty(window, "ownLiveStats", {
    configurable: true,
    get: () => current,
    set: (value) => {
      current = watchStats(value);
      if (current && typeof current.lastMs === "number") {
        bench.frames.push(current.lastMs);
      }
    },
  });
}

// Loads own.html with the settings and waits until it can take a file (its
// microphone button is enabled with it), or fails with what the page says.
async function openPage(harness, what) {
  const { page } = harness;
  await page.addInitScript(pageHooks);
  await withBound(page.goto(`${harness.base}own.html${QUERY}`), 60000, `loading own.html for ${what}`);
  try {
    await withBound(page.waitForFunction(() => !document.querySelector("#mic-start").disabled
      || document.querySelector("#message").textContent !== "", null, { polling: 50, timeout: 0 }),
    60000, `own.html's start for ${what}`);
  } catch (error) {
    throw new Refused(`${error.message}; the page says: ${JSON.stringify(await said(page))}`);
  }
  const message = await page.evaluate(() => document.querySelector("#message").textContent);
  if (message) {
    throw new Refused(`own.html did not start for ${what}: ${message}`);
  }
}

// What the page says where it says what went wrong.
function said(page) {
  return page.evaluate(() => ["#message", "#file-message", "#mic-message"]
    .map((id) => document.querySelector(id)?.textContent ?? "").filter((text) => text).join(" / "))
    .catch((error) => `(the page could not be read: ${error.message})`);
}

// Opens FILE in the page and waits until the page shows its spectrum, or
// refuses the file: body[data-own-state] "ready" or "error" after the file
// control's change event.
async function openFile(harness, file, what) {
  const { page } = harness;
  const wallStart = performance.now();
  await page.setInputFiles("#file", file);
  const settled = () => {
    const bench = window.ownBench;
    const changed = bench.changedAt.at(-1);
    return changed !== undefined && bench.states.some(([name, at]) => at >= changed && name !== "working");
  };
  try {
    await withBound(page.waitForFunction(settled, null, { polling: 50, timeout: 0 }), ANALYSIS_WAIT,
      `the page's analysis of ${what}`);
  } catch (error) {
    throw new Refused(`${error.message}; the page says: ${JSON.stringify(await said(page))}`);
  }
  const wallMs = performance.now() - wallStart;
  const bench = await page.evaluate(() => window.ownBench);
  const changed = bench.changedAt.at(-1);
  const [state, readyAt] = bench.states.find(([name, at]) => at >= changed && name !== "working");
  if (state !== "ready") {
    throw new Refused(`the page refused ${what}: ${JSON.stringify(await said(page))}`);
  }
  const result = bench.results.at(-1);
  return { elapsedMs: result.elapsedMs, openToReadyMs: readyAt - changed, wallMs };
}

// The lab's run: its wall time from spawn to exit, and its output.
// LAB is [program, arguments before the lab's own]: the native lab alone, or
// Node, wasi-run and spectrum-lab.wasm.
function runLab([command, ...before], file, format = "csv") {
  const lab = [command, ...before].join(" ");
  return new Promise((resolve, reject) => {
    const startedAt = performance.now();
    const child = spawned(command, [...before, "--input", file, ...SETTINGS, "--format", format],
      { stdio: ["ignore", "pipe", "pipe"] });
    const output = [];
    let length = 0;
    let errors = "";
    child.stdout.on("data", (chunk) => {
      length += chunk.length;
      if (length <= MOST_OUTPUT) {
        output.push(chunk);
      }
    });
    child.stderr.setEncoding("utf8");
    child.stderr.on("data", (text) => {
      errors = (errors + text).slice(0, 2000);
    });
    child.on("error", (error) => reject(new Refused(`cannot run ${lab}: ${error.message}`)));
    child.on("close", (status, signal) => {
      const wallMs = performance.now() - startedAt;
      if (status !== 0 || length > MOST_OUTPUT) {
        reject(new Refused(`${lab} ended with ${signal ?? `status ${status}`}${length > MOST_OUTPUT ? ", its output past the bound" : ""}: ${errors.trim()}`));
      } else {
        resolve({ wallMs, text: Buffer.concat(output).toString("latin1") });
      }
    });
    withBound(new Promise((done) => child.on("close", done)), LAB_WAIT, `${lab} on ${file}`).catch((error) => {
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch {
        // already gone
      }
      reject(error);
    });
  });
}

// Where the page's CSV and a lab's differ: the rows of bins that differ,
// and for each column the count of fields that differ, the largest relative
// difference and the significant digits that still agree there.
function compareCsv(page, lab) {
  const rows = (text) => text.replace(/\n$/, "").split("\n");
  const [pageHeader, ...pageRows] = rows(page);
  const [labHeader, ...labRows] = rows(lab);
  const columns = labHeader.split(",").map((name) => ({ name, differing: 0, largest: 0, largestAbsolute: 0, scale: 0 }));
  let differing = 0;
  for (let i = 0; i < Math.max(pageRows.length, labRows.length); i++) {
    (labRows[i] ?? "").split(",").forEach((field, c) => {
      if (columns[c]) {
        columns[c].scale = Math.max(columns[c].scale, Math.abs(Number(field)));
      }
    });
    if (pageRows[i] === labRows[i]) {
      continue;
    }
    differing++;
    const ours = (pageRows[i] ?? "").split(",");
    const theirs = (labRows[i] ?? "").split(",");
    columns.forEach((column, c) => {
      if (ours[c] !== theirs[c]) {
        column.differing++;
        const a = Number(ours[c]);
        const b = Number(theirs[c]);
        const relative = Math.abs(a - b) / Math.max(Math.abs(a), Math.abs(b));
        column.largest = Math.max(column.largest, Number.isNaN(relative) ? Infinity : relative);
        column.largestAbsolute = Math.max(column.largestAbsolute, Math.abs(a - b));
      }
    });
  }
  for (const column of columns) {
    column.digits = Math.max(0, Math.floor(-Math.log10(column.largest)));
  }
  return { differing, rows: labRows.length, columns, sameHeader: pageHeader === labHeader,
    sameLength: pageRows.length === labRows.length };
}

// The labs the page is timed against: native, and the same code as the
// page's (wasm32) under Node's WASI, which parts what WebAssembly costs from
// what the page adds.
function labs(options) {
  return [
    { name: "native spectrum-lab", command: [options.lab] },
    { name: "spectrum-lab.wasm under Node", command: [process.execPath, WASI_RUN, options.wasmLab] },
  ];
}

async function measureOpen(options, report) {
  const file = await recording(10);
  const what = "the 10-minute file";
  const temporary = path.join(started.temporary, "open");
  mkdirSync(temporary);
  const harness = await launched({ temporary });
  const runs = { page: [], ...Object.fromEntries(labs(options).map((lab) => [lab.name, []])) };
  const texts = {};
  try {
    for (let round = 0; round < options.rounds; round++) {
      const steps = [async () => {
        await openPage(harness, what);
        const result = await openFile(harness, file, `${what}, round ${round + 1}`);
        texts.page = await harness.page.evaluate(() => window.ownLastResult.text);
        runs.page.push(result);
      }, ...labs(options).map((lab) => async () => {
        const result = await runLab(lab.command, file);
        texts[lab.name] = result.text;
        runs[lab.name].push(result);
      })];
      // The order turns each round, so that none always runs on a cache
      // another warmed.
      for (let i = 0; i < steps.length; i++) {
        await steps[(i + round) % steps.length]();
      }
      const page = runs.page.at(-1);
      report(`open, round ${round + 1}: the page's worker ${milliseconds(page.elapsedMs)}, change to ready ` +
        `${milliseconds(page.openToReadyMs)}; ` +
        labs(options).map((lab) => `${lab.name} ${milliseconds(runs[lab.name].at(-1).wallMs)}`).join(", "));
    }
    // The report, as the page's download makes it (a second pass over the
    // file), against each lab's.
    texts.pageReport = await withBound(harness.page.evaluate(() => window.ownDownloadText("report")), ANALYSIS_WAIT,
      `the page's report of ${what}`);
    for (const lab of labs(options)) {
      texts[`${lab.name} report`] = (await runLab(lab.command, file, "report")).text;
    }
  } finally {
    await closed(harness);
  }
  const worker = median(runs.page.map((r) => r.elapsedMs));
  const ready = median(runs.page.map((r) => r.openToReadyMs));
  const [native, wasm] = labs(options).map((lab) => median(runs[lab.name].map((r) => r.wallMs)));
  report(`open, median of ${options.rounds}: the page's worker ${milliseconds(worker)}, change to ready ` +
    `${milliseconds(ready)}; native spectrum-lab ${milliseconds(native)}, spectrum-lab.wasm under Node ` +
    `${milliseconds(wasm)}; page / native ${(ready / native).toFixed(2)} (target at most 3), wasm under Node / ` +
    `native ${(wasm / native).toFixed(2)}, page / wasm under Node ${(ready / wasm).toFixed(2)}`);
  for (const { name } of labs(options)) {
    const ours = texts.pageReport.split("\n");
    const theirs = texts[`${name} report`].split("\n");
    const differing = ours.filter((line, i) => line !== theirs[i]).length;
    report(`open, the page's report against ${name}'s: ${differing} of ${theirs.length - 1} lines differ` +
      `${ours.length === theirs.length ? "" : " (not the same number of lines)"}`);
    const difference = compareCsv(texts.page, texts[name]);
    report(`open, the page's CSV against ${name}'s: ${difference.differing} of ${difference.rows} rows differ` +
      `${difference.sameHeader ? "" : ", and the header"}${difference.sameLength ? "" : " (not the same number of rows)"}`);
    for (const column of difference.columns) {
      if (column.differing) {
        report(`  ${column.name}: ${column.differing} fields differ, largest relative difference ` +
          `${column.largest.toExponential(2)}, at least ${column.digits} significant digits the same; largest ` +
          `difference ${column.largestAbsolute.toExponential(2)}, ${(column.largestAbsolute / column.scale).toExponential(2)} ` +
          "of the column's largest magnitude");
      }
    }
  }
}

// The renderer processes under the browser whose profile is PROFILE, with
// their resident set and its peak, in bytes.
async function renderers(profile) {
  const { readdirSync, readFileSync } = await import("node:fs");
  const processes = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^[0-9]+$/.test(entry)) {
      continue;
    }
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "latin1");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      // Chromium's children rewrite their command line as one string.
      const commandLine = ` ${readFileSync(`/proc/${entry}/cmdline`, "latin1").split("\0").join(" ")} `;
      const status = readFileSync(`/proc/${entry}/status`, "latin1");
      const field = (name) => Number((new RegExp(`^${name}:\\s+([0-9]+) kB`, "m").exec(status) ?? [0, NaN])[1]) * 1024;
      processes.set(Number(entry), { parent, commandLine, rss: field("VmRSS"), peak: field("VmHWM") });
    } catch {
      // a process that ended meanwhile
    }
  }
  const browser = [...processes].find(([, p]) => p.commandLine.includes(` --user-data-dir=${profile} `)
    && !p.commandLine.includes(" --type="));
  if (!browser) {
    throw new Refused(`no browser process with the profile ${profile}`);
  }
  const under = (pid) => {
    for (let p = processes.get(pid); p; p = processes.get(p.parent)) {
      if (p.parent === browser[0]) {
        return true;
      }
    }
    return false;
  };
  return [...processes].filter(([pid, p]) => under(pid) && p.commandLine.includes(" --type=renderer "))
    .map(([pid, p]) => ({ pid, rss: p.rss, peak: p.peak }));
}

// The JS heap and the WebAssembly memories of one context, through CALL
// (a CDP method and its parameters to the page or its worker): the heap's
// used size and its ArrayBuffers' backing stores (Runtime.getHeapUsage),
// before and after a garbage collection, and the byte length of every
// WebAssembly.Memory found on the heap.
async function heapOf(call) {
  const before = await call("Runtime.getHeapUsage");
  await call("HeapProfiler.collectGarbage");
  const after = await call("Runtime.getHeapUsage");
  const prototype = await call("Runtime.evaluate", { expression: "WebAssembly.Memory.prototype" });
  const { objects } = await call("Runtime.queryObjects", { prototypeObjectId: prototype.result.objectId });
  const lengths = await call("Runtime.callFunctionOn", {
    objectId: objects.objectId,
    functionDeclaration: "function () { return this.map((memory) => memory.buffer.byteLength); }",
    returnByValue: true,
  });
  return {
    used: after.usedSize,
    buffers: after.backingStorageSize,
    buffersBefore: before.backingStorageSize,
    wasm: lengths.result.value,
  };
}

// The page's worker, reached through the page's CDP session: attached to
// without flattening, so that its messages go through
// Target.sendMessageToTarget on this session.
async function workerHeap(session, what) {
  const replies = new Map();
  let next = 1;
  session.on("Target.receivedMessageFromTarget", (event) => {
    const message = JSON.parse(event.message);
    replies.get(message.id)?.(message);
  });
  const attached = new Promise((resolve) => session.on("Target.attachedToTarget", (event) => {
    if (event.targetInfo.type === "worker") {
      resolve(event.sessionId);
    }
  }));
  await session.send("Target.setAutoAttach", { autoAttach: true, waitForDebuggerOnStart: false, flatten: false });
  const sessionId = await withBound(attached, 10000, `attaching to the worker of ${what}`);
  const call = (method, params = {}) => withBound(new Promise((resolve, reject) => {
    const id = next++;
    replies.set(id, (message) => {
      replies.delete(id);
      if (message.error) {
        reject(new Refused(`the worker's ${method}: ${message.error.message}`));
      } else {
        resolve(message.result);
      }
    });
    session.send("Target.sendMessageToTarget", { sessionId, message: JSON.stringify({ id, method, params }) })
      .catch(reject);
  }), 30000, `the worker's ${method} for ${what}`);
  return heapOf(call);
}

function heapText({ used, buffers, buffersBefore, wasm }) {
  return `heap ${megabytes(used)}, ArrayBuffers ${megabytes(buffers)} (${megabytes(buffersBefore)} before a ` +
    `collection), wasm memory ${wasm.length ? wasm.map(megabytes).join(" + ") : "none"}`;
}

async function measureMemory(options, report) {
  for (const minutes of options.minutes) {
    const file = await recording(minutes);
    const what = `the ${minutes}-minute file`;
    const temporary = path.join(started.temporary, `memory-${minutes}`);
    mkdirSync(temporary);
    const harness = await launched({ temporary });
    try {
      await openPage(harness, what);
      const result = await openFile(harness, file, what);
      const processes = await renderers(path.join(temporary, "profile"));
      const renderer = processes.reduce((a, b) => (b.peak > a.peak ? b : a), { peak: 0, rss: 0 });
      const session = await harness.context.newCDPSession(harness.page);
      const page = await heapOf((method, params) => withBound(session.send(method, params), 30000,
        `the page's ${method} for ${what}`));
      await session.send("Performance.enable");
      const { metrics } = await session.send("Performance.getMetrics");
      const heapUsed = metrics.find((m) => m.name === "JSHeapUsedSize")?.value ?? NaN;
      const worker = await workerHeap(session, what);
      report(`memory, ${minutes} min (${megabytes(2 * minutes * 60 * RATE + 44)} file, worker ` +
        `${milliseconds(result.elapsedMs)}): renderer peak ${megabytes(renderer.peak)}, resident ` +
        `${megabytes(renderer.rss)} after; page: JSHeapUsedSize ${megabytes(heapUsed)}, after a collection ` +
        `${heapText(page)}; worker: ${heapText(worker)}`);
    } finally {
      await closed(harness);
      rmSync(file, { force: true });
    }
  }
}

async function measureLive(options, report) {
  const tone = await writeRecording(path.join(started.temporary, "tone-1000hz.wav"), 20, 1000, 0);
  const temporary = path.join(started.temporary, "live");
  mkdirSync(temporary);
  const harness = await launched({
    temporary,
    args: ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
      `--use-file-for-fake-audio-capture=${tone}`, "--autoplay-policy=no-user-gesture-required"],
  });
  try {
    await openPage(harness, "the live view");
    const { page } = harness;
    await page.click("#mic-start");
    try {
      await withBound(page.waitForFunction((frames) => window.ownBench.frames.length >= frames
        || document.querySelector("#mic-message").textContent !== "", options.frames, { polling: 250, timeout: 0 }),
      options.frames * LIVE_WAIT_PER_FRAME, `${options.frames} live frames`);
    } catch (error) {
      const frames = await page.evaluate(() => window.ownBench.frames.length).catch(() => "none");
      throw new Refused(`${error.message} (${frames} seen); the page says: ${JSON.stringify(await said(page))}`);
    }
    const refused = await page.evaluate(() => document.querySelector("#mic-message").textContent);
    if (refused) {
      throw new Refused(`the live view did not start: ${refused}`);
    }
    const seen = await page.evaluate(() => ({
      frames: window.ownBench.frames,
      stats: { ...window.ownLiveStats },
      status: document.querySelector("#mic-status").textContent,
    }));
    await page.click("#mic-stop");
    const times = seen.frames.slice(0, options.frames);
    const over = times.filter((t) => t > FRAME_MS).length;
    report(`live: ${times.length} frames of ${SEGMENT} points: ${over} over 16.7 ms (` +
      `${((100 * over) / times.length).toFixed(2)} %, target at most 1 %), median ${milliseconds(median(times))}, ` +
      `99th percentile ${milliseconds(percentile(times, 99))}, largest ${milliseconds(Math.max(...times))}; ` +
      `the page's own count: ${seen.stats.over16ms} of ${seen.stats.frames} over 16 ms; strongest ` +
      `${seen.stats.peakHz.toFixed(1)} Hz; the page says: ${JSON.stringify(seen.status)}`);
  } finally {
    await closed(harness);
  }
}

// Debian's Chromium with a DevTools port of its own, for Lighthouse: the
// port read from its standard error.
function startLighthouseChromium(profile) {
  const args = ["--headless=new", `--user-data-dir=${profile}`, "--remote-debugging-port=0", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync", "--disable-quic",
    "about:blank"];
  if (process.getuid?.() === 0) {
    args.unshift("--no-sandbox");
  }
  const child = spawned(chromiumPath, args, { stdio: ["ignore", "ignore", "pipe"] });
  const port = new Promise((resolve, reject) => {
    let seen = "";
    child.stderr.setEncoding("utf8");
    child.stderr.on("data", (text) => {
      seen = (seen + text).slice(-20000);
      const found = /DevTools listening on ws:\/\/127\.0\.0\.1:([0-9]+)\//.exec(seen);
      if (found) {
        resolve(Number(found[1]));
      }
    });
    child.on("exit", (status) => reject(new Refused(`Chromium for Lighthouse ended with status ${status}: ${seen.slice(-500)}`)));
  });
  return { child, port: withBound(port, CHROMIUM_START_WAIT, "Chromium's start for Lighthouse") };
}

async function measureLighthouse(options, report) {
  const require = createRequire(path.join(ROOT, "web", "package.json"));
  let lighthouse;
  try {
    lighthouse = (await import(pathToFileURL(require.resolve("lighthouse")))).default;
  } catch (error) {
    throw new Refused(`Lighthouse is not installed (npm ci --prefix web): ${error.message}`);
  }
  const temporary = path.join(started.temporary, "lighthouse");
  mkdirSync(temporary);
  // The server of the harness; its own browser is not used.
  const harness = await launched({ temporary });
  const { child, port } = startLighthouseChromium(path.join(temporary, "lighthouse-profile"));
  try {
    for (const page of ["own.html", "index.html"]) {
      const result = await withBound(lighthouse(`${harness.base}${page}`, {
        port: await port,
        output: "json",
        logLevel: "error",
        onlyCategories: ["performance", "accessibility"],
      }), 300000, `Lighthouse on ${page}`);
      const { categories, audits } = result.lhr;
      const weak = [];
      for (const category of ["performance", "accessibility"]) {
        for (const ref of categories[category].auditRefs) {
          const audit = audits[ref.id];
          if (ref.weight > 0 && audit.score !== null && audit.score < 0.9) {
            weak.push(`${ref.id} ${audit.score}${audit.displayValue ? ` (${audit.displayValue})` : ""}`);
          }
        }
      }
      const metric = (id) => audits[id]?.displayValue ?? "-";
      report(`lighthouse ${result.lhr.lighthouseVersion}, ${result.lhr.configSettings.formFactor}, ${page}: ` +
        `performance ${Math.round(100 * categories.performance.score)}, accessibility ` +
        `${Math.round(100 * categories.accessibility.score)} (target 95 or more each); FCP ${metric("first-contentful-paint")}, ` +
        `LCP ${metric("largest-contentful-paint")}, TBT ${metric("total-blocking-time")}, CLS ${metric("cumulative-layout-shift")}` +
        `${weak.length ? `; below 0.9: ${weak.join(", ")}` : ""}`);
    }
  } finally {
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {
      // already gone
    }
    await closed(harness);
  }
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  for (const [signal, number] of [["SIGINT", 2], ["SIGTERM", 15], ["SIGHUP", 1]]) {
    process.on(signal, () => onSignal(signal, number));
  }
  process.on("exit", removeAtExit);
  const needed = [[path.join(options.pageDir, "own.html"),
    "cmake --preset wasm32 && cmake --build --preset wasm32 --target page (after npm ci --prefix web)"]];
  if (options.only.includes("open")) {
    needed.push([options.lab, "cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build --target spectrum-lab"],
      [options.wasmLab, "cmake --build --preset wasm32 --target spectrum-lab"]);
  }
  requireFiles(needed);
  started.python = options.python;
  started.pageDir = options.pageDir;
  started.temporary = temporaryDirectory("own-page-bench-");
  const report = (line) => console.log(line);
  const steps = { live: measureLive, open: measureOpen, memory: measureMemory, lighthouse: measureLighthouse };
  for (const name of ["live", "open", "memory", "lighthouse"]) {
    if (options.only.includes(name)) {
      await steps[name](options, report);
    }
  }
}

main().then(() => process.exit(0), (error) => {
  if (!ending) {
    // One line: a Refused run, or an Error of the harness or of Playwright,
    // whose first line says what failed.
    console.error(`${NAME}: ${String(error instanceof Error ? error.message : error).split("\n")[0]}`);
    process.exit(1);
  }
});
