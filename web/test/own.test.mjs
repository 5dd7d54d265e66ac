// The own-signal page, own.html, in Debian's headless Chromium, served by
// serve.py on 127.0.0.1, against spectrum-lab as the wasm32 build runs it:
//
//   node own.test.mjs PAGE_DIR PYTHON LAB...
//
// PAGE_DIR is build-wasm32/web; LAB is the command that runs spectrum-lab,
// here wasi-run and spectrum-lab.wasm: the same code and the same maths
// library as the page's own.wasm, so the page's report and CSV must be the
// lab's bytes.  The recordings are written by this test into a temporary
// directory of its own (kept and named when SPECTRUM_KEEP_SCREENSHOTS is set):
// known tones with seeded noise, so every run sees the same bytes.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { closeSync, ftruncateSync, openSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pathToFileURL } from "node:url";
import { WASI } from "node:wasi";

import { axePath, axeViolations, chromiumPath, finish, requireFiles, startBrowser, temporaryDirectory } from "./browser_harness.mjs";

const [pageDir, python, ...labWords] = process.argv.slice(2);
if (!pageDir || !python || labWords.length === 0) {
  throw new Error("usage: own.test.mjs PAGE_DIR PYTHON LAB...");
}
// The lab runs in the temporary directory: a relative path given is made
// absolute first.
const labCommand = labWords.map((word) => (word.includes(path.sep) ? path.resolve(word) : word));
requireFiles([
  [path.join(pageDir, "own.html"), "build the page: cmake --build --preset wasm32 --target page"],
  [path.join(pageDir, "own.wasm"), "build the page: cmake --build --preset wasm32 --target page"],
  [chromiumPath, "install Debian's chromium package"],
  [axePath, "run npm ci --prefix web"],
]);

// Every wait of the test: long enough for a loaded machine, and each names
// its case when it runs out.
const waitMs = 60000;
const temporary = temporaryDirectory("spectrum-own-");

// The page's own bound on a file's size, from own.wasm itself, as the page
// reads it.
async function largestFileBytes() {
  const module = await WebAssembly.compile(readFileSync(path.join(pageDir, "own.wasm")));
  const wasi = new WASI({ version: "preview1" });
  const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi.wasiImport });
  wasi.initialize(instance);
  return instance.exports.own_largest_file_bytes();
}

// ---- Recordings ----

// A small seeded generator (mulberry32), and Gaussian noise from it.
function seeded(seed) {
  let state = seed >>> 0;
  const uniform = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const gaussian = () => Math.sqrt(-2 * Math.log(1 - uniform())) * Math.cos(2 * Math.PI * uniform());
  return { uniform, gaussian };
}

// A RIFF chunk, padded to an even length as RIFF requires.
function chunk(id, body) {
  const header = Buffer.alloc(8);
  header.write(id, 0, "latin1");
  header.writeUInt32LE(body.length, 4);
  return Buffer.concat([header, body, Buffer.alloc(body.length % 2)]);
}

function riff(...chunks) {
  const body = Buffer.concat([Buffer.from("WAVE", "latin1"), ...chunks]);
  const header = Buffer.alloc(8);
  header.write("RIFF", 0, "latin1");
  header.writeUInt32LE(body.length, 4);
  return Buffer.concat([header, body]);
}

// A fmt chunk's body: 16 bytes, or 40 for the extensible format, whose
// sub-format GUID is KSDATAFORMAT_SUBTYPE_PCM or _IEEE_FLOAT.
function fmt({ tag, channels, rate, bits, extensible = false }) {
  const blockAlign = channels * Math.ceil(bits / 8);
  const body = Buffer.alloc(extensible ? 40 : 16);
  body.writeUInt16LE(extensible ? 0xfffe : tag, 0);
  body.writeUInt16LE(channels, 2);
  body.writeUInt32LE(rate, 4);
  body.writeUInt32LE(rate * blockAlign, 8);
  body.writeUInt16LE(blockAlign, 12);
  body.writeUInt16LE(bits, 14);
  if (extensible) {
    body.writeUInt16LE(22, 16);
    body.writeUInt16LE(bits, 18);
    body.writeUInt32LE((1 << channels) - 1, 20);
    Buffer.from("000000001000800000aa00389b71", "hex").copy(body, 26);
    body.writeUInt16LE(tag, 24);
  }
  return body;
}

// The samples of a recording, frame by frame: tones (hertz, amplitude) per
// channel, plus seeded noise, at full scale 1.
function samples({ rate, frames, tones, noise, seed }) {
  const random = seeded(seed);
  return Array.from({ length: frames }, (_, i) => tones.map((channel) => {
    let sum = noise * random.gaussian();
    for (const [hertz, amplitude] of channel) {
      sum += amplitude * Math.sin((2 * Math.PI * hertz * i) / rate);
    }
    return Math.max(-1, Math.min(1, sum));
  }));
}

function encode(frames, bits, float) {
  const bytes = bits / 8;
  const data = Buffer.alloc(frames.length * frames[0].length * bytes);
  let at = 0;
  for (const frame of frames) {
    for (const value of frame) {
      if (float) {
        data.writeFloatLE(value, at);
      } else {
        data.writeIntLE(Math.round(value * (2 ** (bits - 1) - 1)), at, bytes);
      }
      at += bytes;
    }
  }
  return data;
}

// Three recordings of three kinds: 16-bit stereo at 44.1 kHz with a LIST
// chunk (odd-sized, so padded) between fmt and data, 24-bit mono at 8 kHz,
// and 32-bit float stereo at 48 kHz in the extensible format.
const recordings = [
  { name: "stereo-16.wav", rate: 44100, channels: 2, bits: 16, frames: 30000, list: true,
    tones: [[[440, 0.5], [3000, 0.1]], [[1234.5, 0.3], [9000, 0.05]]], noise: 0.01, seed: 1 },
  { name: "mono-24.wav", rate: 8000, channels: 1, bits: 24, frames: 20000,
    tones: [[[697, 0.4], [1209, 0.4]]], noise: 0.001, seed: 2 },
  { name: "float-48k.wav", rate: 48000, channels: 2, bits: 32, float: true, extensible: true, frames: 50000,
    tones: [[[1000, 0.7]], [[5000, 0.2], [15000.5, 0.2]]], noise: 0.02, seed: 3 },
].map((recording) => {
  const data = encode(samples(recording), recording.bits, recording.float);
  const format = fmt({ tag: recording.float ? 3 : 1, ...recording });
  const list = recording.list ? [chunk("LIST", Buffer.from("INFOISFT\x05\x00\x00\x00test\x00", "latin1"))] : [];
  const bytes = riff(chunk("fmt ", format), ...list, chunk("data", data));
  const file = path.join(temporary, recording.name);
  writeFileSync(file, bytes);
  return { ...recording, file, bytes };
});

// Three settings.  The nine pairs take the five windows in turn, so every
// window is compared with the lab's at least once.
const windows = ["rect", "hann", "hamming", "blackman", "flattop"];
const settingsTable = [
  { scale: "amplitude", segment: 0, channel: 1 },
  { scale: "psd", segment: 1024, overlap: 512, channel: "last" },
  { scale: "power", segment: 256, overlap: 100, channel: 1 },
];

function settingsFor(recording, index) {
  const settings = settingsTable[index % 3];
  return {
    ...settings,
    window: windows[index % windows.length],
    channel: settings.channel === "last" ? recording.channels : settings.channel,
  };
}

function query(settings) {
  const { window, scale, segment, overlap, channel } = settings;
  const parameters = new URLSearchParams({ window, scale, segment: String(segment), channel: String(channel) });
  if (segment) {
    parameters.set("overlap", String(overlap));
  }
  return `?${parameters}`;
}

function describeSettings(settings) {
  const { window, scale, segment, overlap, channel } = settings;
  return `${window}, ${scale}, ${segment ? `segment ${segment} overlap ${overlap}` : "one spectrum"}, channel ${channel}`;
}

// ---- spectrum-lab ----

// Runs the lab in the temporary directory, so that a file's name in its
// messages is the name the page shows.
function lab(what, args) {
  const run = spawnSync(labCommand[0], [...labCommand.slice(1), ...args],
    { cwd: temporary, timeout: waitMs, maxBuffer: 256 << 20 });
  if (run.error) {
    throw new Error(`${what}: spectrum-lab ${args.join(" ")} did not finish: ${run.error.message}; it wrote ${run.stderr}`);
  }
  return { status: run.status, stdout: run.stdout, stderr: run.stderr.toString("utf8") };
}

function labArguments(name, settings, layout) {
  const args = ["--input", name, "--channel", String(settings.channel), "--window", settings.window,
    "--scale", settings.scale, "--format", layout];
  if (settings.segment) {
    args.push("--segment", String(settings.segment), "--overlap", String(settings.overlap));
  }
  return args;
}

const labOutputs = new Map();
function labOutput(name, settings, layout) {
  const key = JSON.stringify([name, settings, layout]);
  if (!labOutputs.has(key)) {
    const what = `${name}, ${describeSettings(settings)}, ${layout}`;
    const run = lab(what, labArguments(name, settings, layout));
    assert.equal(run.status, 0, `${what}: spectrum-lab exited with ${run.status}: ${run.stderr}`);
    labOutputs.set(key, run.stdout);
  }
  return labOutputs.get(key);
}

// The lab's one line about a file it refuses, without "spectrum-lab: ".
function labRefusal(name, settings) {
  const run = lab(name, labArguments(name, settings, "report"));
  assert.notEqual(run.status, 0, `${name}: spectrum-lab took it`);
  const line = /^spectrum-lab: (.*)\n$/.exec(run.stderr);
  assert.ok(line, `${name}: spectrum-lab wrote ${JSON.stringify(run.stderr)}`);
  return line[1];
}

// The values of the scale's column of the lab's CSV, as numbers.
function csvColumn(csv, scale) {
  const [header, ...rows] = csv.toString("latin1").trimEnd().split("\n");
  const column = header.split(",").findIndex((name) => name.startsWith(scale));
  assert.ok(column > 0, `no ${scale} column in ${header}`);
  return rows.map((row) => Number(row.split(",")[column]));
}

// Fails unless the page's text or bytes are the lab's, naming the first line
// where they part (a whole report in a diff would bury it).
function assertLabBytes(shown, printed, what) {
  const bytes = Buffer.isBuffer(shown) ? shown : Buffer.from(shown, "latin1");
  if (bytes.equals(printed)) {
    return;
  }
  const mine = bytes.toString("latin1").split("\n");
  const theirs = printed.toString("latin1").split("\n");
  const line = mine.findIndex((text, i) => text !== theirs[i]);
  const at = line < 0 ? mine.length : line;
  assert.fail(`${what}: ${bytes.length} bytes, spectrum-lab's ${printed.length}; line ${at + 1} is `
    + `${JSON.stringify(mine[at])}, spectrum-lab's ${JSON.stringify(theirs[at])}`);
}

// ---- The page ----

// What the page has said, for a wait that ran out.
async function pageSaid(tab) {
  return tab.evaluate(() => JSON.stringify({
    state: document.body.dataset.ownState ?? null,
    file: document.getElementById("file-message")?.textContent ?? null,
    mic: document.getElementById("mic-message")?.textContent ?? null,
    stats: window.ownLiveStats ?? null,
  })).catch((error) => `(the page could not be read: ${error.message})`);
}

async function until(tab, what, predicate, argument) {
  try {
    await tab.waitForFunction(predicate, argument, { timeout: waitMs, polling: 50 });
  } catch (error) {
    throw new Error(`${what}: not within ${waitMs / 1000} s; the page had ${await pageSaid(tab)}`, { cause: error });
  }
}

async function openPage(tab, search = "") {
  await tab.goto(`${harness.base}own.html${search}`);
  await until(tab, `own.html${search} loading`, () => document.body.dataset.ownReady === "true");
}

// Does ACTION (which opens a file or changes a setting) and waits for the
// analysis it starts to end in STATE ("ready" or "error").
async function analysed(tab, what, action, state = "ready") {
  await tab.evaluate(() => {
    delete document.body.dataset.ownState;
  });
  await action();
  await until(tab, what, () => ["ready", "error"].includes(document.body.dataset.ownState));
  const [ended, message] = await tab.evaluate(() => [document.body.dataset.ownState,
    document.getElementById("file-message").textContent]);
  assert.equal(ended, state, `${what}: the analysis ended ${ended}: ${message}`);
}

function openFile(tab, what, files, state) {
  return analysed(tab, what, () => tab.setInputFiles("#file", files), state);
}

// Drops a file on #drop as a user's drag would: a DataTransfer holding it.
async function dropFile(tab, recording) {
  const transfer = await tab.evaluateHandle(({ name, base64 }) => {
    const bytes = Uint8Array.from(atob(base64), (character) => character.charCodeAt(0));
    const data = new DataTransfer();
    data.items.add(new File([bytes], name, { type: "audio/wav" }));
    return data;
  }, { name: recording.name, base64: recording.bytes.toString("base64") });
  await analysed(tab, `${recording.name} dropped on #drop`, async () => {
    for (const type of ["dragenter", "dragover", "drop"]) {
      await tab.dispatchEvent("#drop", type, { dataTransfer: transfer });
    }
  });
}

// A file given and settings chosen by a script in the page, in one task, as
// fast as no hand can and with no input that the browser would mark as the
// user's: FILE {name, bytes} or null, then each [id, value] of STEPS.
// window.ownLastResult is watched from before the first: window.shownTexts
// holds the text of each result shown.
function chooseInPage(tab, file, steps) {
  return tab.evaluate(({ given, choices }) => {
    window.shownTexts = [];
    let last = window.ownLastResult;
    Object.defineProperty(window, "ownLastResult", { configurable: true, get: () => last,
      set: (result) => {
        last = result;
        window.shownTexts.push(result.text);
      } });
    if (given) {
      const data = new DataTransfer();
      data.items.add(new File([Uint8Array.from(atob(given.base64), (c) => c.charCodeAt(0))], given.name));
      const input = document.getElementById("file");
      input.files = data.files;
      input.dispatchEvent(new Event("change"));
    }
    for (const [id, value] of choices) {
      const control = document.getElementById(id);
      control.value = value;
      control.dispatchEvent(new Event("change"));
    }
  }, { given: file && { name: file.name, base64: file.bytes.toString("base64") }, choices: steps });
}

// A download made by BUTTON: its suggested name and its bytes.
async function download(tab, what, button) {
  const [made] = await Promise.all([
    tab.waitForEvent("download", { timeout: waitMs }).catch((error) => {
      throw new Error(`${what}: ${button} made no download within ${waitMs / 1000} s`, { cause: error });
    }),
    tab.click(button),
  ]);
  const file = await made.path();
  return { name: made.suggestedFilename(), bytes: readFileSync(file) };
}

// What the page shows of the file it last analysed, the long parts by
// their SHA-256: what a refused file must leave as it was.
async function shownResult(tab) {
  const shown = await tab.evaluate(() => {
    const view = document.getElementById("spectrum");
    const result = window.ownLastResult;
    return {
      name: document.getElementById("file-name").textContent,
      facts: document.getElementById("file-facts").textContent,
      result: result && { text: result.text, values: Array.from(result.values).join(), binHz: result.binHz,
        rate: result.rate, samples: result.samples },
      spectrum: view instanceof HTMLCanvasElement ? view.toDataURL() : view.outerHTML,
    };
  });
  const digest = (text) => createHash("sha256").update(text).digest("hex");
  return { ...shown, spectrum: digest(shown.spectrum),
    result: shown.result && { ...shown.result, text: digest(shown.result.text), values: digest(shown.result.values) } };
}

// The pixels of a canvas as the page drew them, whatever its context.
function canvasPixels(tab, id) {
  return tab.evaluate(async (canvasId) => {
    const canvas = document.getElementById(canvasId);
    const copy = new OffscreenCanvas(canvas.width, canvas.height);
    const context = copy.getContext("2d");
    context.drawImage(await createImageBitmap(canvas), 0, 0);
    return Array.from(context.getImageData(0, 0, canvas.width, canvas.height).data);
  }, id);
}

let harness;
let page;
// Every request of the page and its worker, with its method, for the
// check that nothing left 127.0.0.1 and nothing was sent.
const requests = [];

before(async () => {
  harness = await startBrowser({ python, pageDir, temporary, allowFileUrls: true });
  harness.context.on("request", (request) => requests.push({ method: request.method(), url: request.url() }));
  page = harness.watched(harness.page);
});

after(() => finish(harness, temporary));

describe("the page's report and CSV are spectrum-lab's bytes", () => {
  recordings.forEach((recording, fileIndex) => {
    for (let settingIndex = 0; settingIndex < settingsTable.length; settingIndex += 1) {
      const settings = settingsFor(recording, fileIndex * settingsTable.length + settingIndex);
      // The first case opens its file by dropping it, the others through #file.
      const dropped = fileIndex === 0 && settingIndex === 0;
      test(`${recording.name}, ${describeSettings(settings)}${dropped ? ", dropped" : ""}`, async () => {
        const what = `${recording.name} with ${describeSettings(settings)}`;
        await openPage(page, query(settings));
        if (dropped) {
          await dropFile(page, recording);
        } else {
          await openFile(page, what, recording.file);
        }
        const report = labOutput(recording.name, settings, "report");
        const csv = labOutput(recording.name, settings, "csv");
        const shown = await page.evaluate(async () => ({
          report: await window.ownDownloadText("report"),
          csv: await window.ownDownloadText("csv"),
          result: { ...window.ownLastResult, values: Array.from(window.ownLastResult.values) },
          search: location.search,
        }));
        assertLabBytes(shown.report, report, `${what}: the report`);
        assertLabBytes(shown.csv, csv, `${what}: the CSV`);
        assertLabBytes(shown.result.text, csv, `${what}: ownLastResult's text`);
        const column = csvColumn(csv, settings.scale);
        assert.equal(shown.result.values.length, column.length, `${what}: the count of values drawn`);
        const bin = column.findIndex((value, k) => !Object.is(shown.result.values[k], value));
        assert.equal(bin, -1, `${what}: the value drawn at bin ${bin} is ${shown.result.values[bin]}, the CSV's ${column[bin]}`);
        assert.equal(shown.result.rate, recording.rate);
        assert.equal(shown.result.samples, recording.frames);
        // The settings as the page was opened with them, still.
        assert.deepEqual(Object.fromEntries(new URLSearchParams(shown.search)),
          Object.fromEntries(new URLSearchParams(query(settings))));

        const stem = recording.name.replace(/\.wav$/, "");
        const reportFile = await download(page, what, "#download-report");
        assert.equal(reportFile.name, `${stem}-spectrum.txt`);
        assertLabBytes(reportFile.bytes, report, `${what}: the report's download`);
        const csvFile = await download(page, what, "#download-csv");
        assert.equal(csvFile.name, `${stem}-spectrum.csv`);
        assertLabBytes(csvFile.bytes, csv, `${what}: the CSV's download`);
      });
    }
  });
});

// The settings as the controls hold them, in the lab's terms.
function controlSettings(tab) {
  return tab.evaluate(() => {
    const value = (id) => document.getElementById(id).value;
    return { window: value("window"), scale: value("scale"), segment: Number(value("segment")),
      overlap: Number(value("overlap")), channel: Number(value("channel")) };
  });
}

// Waits until the page shows the result of SETTINGS for RECORDING: its CSV
// is the lab's.
async function showing(tab, what, recording, settings) {
  const csv = labOutput(recording.name, settings.segment ? settings : { ...settings, overlap: undefined }, "csv");
  await until(tab, `${what}: the result of ${describeSettings(settings)}`,
    (expected) => document.body.dataset.ownState === "ready" && window.ownLastResult?.text === expected,
    csv.toString("latin1"));
}

describe("the settings are in the URL, the file never is", () => {
  test("each change is in the query; Back and Forward restore the settings and their result", async () => {
    const recording = recordings[0];
    const privateName = "private-take-7.wav";
    writeFileSync(path.join(temporary, privateName), recording.bytes);
    const given = { name: privateName, mimeType: "audio/wav", buffer: recording.bytes };
    const start = { window: "hann", scale: "amplitude", segment: 0, channel: 1 };
    await openPage(page, query(start));
    await openFile(page, privateName, given);
    await showing(page, "opened", { ...recording, name: privateName }, start);

    const steps = [
      ["#window", "blackman", { window: "blackman" }],
      ["#scale", "psd", { scale: "psd" }],
    ];
    const states = [{ ...start, overlap: undefined }];
    for (const [control, value, change] of steps) {
      await page.selectOption(control, value);
      const settings = { ...states.at(-1), ...change };
      await showing(page, `${control} ${value}`, { ...recording, name: privateName }, settings);
      states.push(settings);
    }
    const searchOf = () => page.evaluate(() => location.search);
    assert.equal(new URLSearchParams(await searchOf()).get("window"), "blackman");
    assert.equal(new URLSearchParams(await searchOf()).get("scale"), "psd");

    await page.goBack({ timeout: waitMs });
    await showing(page, "Back", { ...recording, name: privateName }, states[1]);
    assert.deepEqual({ ...(await controlSettings(page)), overlap: undefined }, { ...states[1], segment: 0 });
    assert.equal(new URLSearchParams(await searchOf()).get("scale") ?? "amplitude", "amplitude");
    await page.goForward({ timeout: waitMs });
    await showing(page, "Forward", { ...recording, name: privateName }, states[2]);
    assert.equal((await controlSettings(page)).scale, "psd");

    // The Welch settings, typed, and the channel.
    await page.selectOption("#segment", "2048");
    await page.fill("#overlap", "100");
    await page.press("#overlap", "Tab");
    await page.fill("#channel", "2");
    await page.press("#channel", "Tab");
    const last = { window: "blackman", scale: "psd", segment: 2048, overlap: 100, channel: 2 };
    await showing(page, "segment, overlap and channel", { ...recording, name: privateName }, last);
    const href = await page.evaluate(() => location.href);
    const parameters = Object.fromEntries(new URL(href).searchParams);
    delete parameters.view;
    assert.deepEqual(parameters, { window: "blackman", scale: "psd", segment: "2048", overlap: "100", channel: "2" });
    // Neither the file's name nor anything of its bytes.
    assert.doesNotMatch(decodeURIComponent(href), /private|take|\.wav|RIFF/i);
  });

  // A refused value of the query: a message at its field, naming it.
  const badQueries = {
    window: ["?window=kaiser", "kaiser"],
    scale: ["?scale=db", "db"],
    segment: ["?segment=1000", "1000"],
    overlap: ["?segment=256&overlap=256", "256"],
    channel: ["?channel=0", "0"],
  };
  for (const [field, [search, value]] of Object.entries(badQueries)) {
    test(`${search}: said at #${field}`, async () => {
      await openPage(page, search);
      const messages = await page.evaluate(() => Object.fromEntries(["window", "scale", "segment", "overlap", "channel"]
        .map((id) => [id, document.getElementById(`${id}-message`).textContent])));
      assert.ok(messages[field].includes(value), `#${field}-message: ${JSON.stringify(messages[field])}`);
      for (const [other, text] of Object.entries(messages)) {
        if (other !== field) {
          assert.equal(text, "", `#${other}-message`);
        }
      }
    });
  }
});

// Bad files, each after a good one: one message at the file control, and
// what the good file showed stays.
function wavHeader16(extra = {}) {
  return fmt({ tag: 1, channels: 1, rate: 8000, bits: 16, ...extra });
}
const random = seeded(99);
// Each: what is wrong, the file's name and bytes, and the message, where it
// is not spectrum-lab's: the lab reads a file that is not RIFF as text, one
// number a line at the rate given, which the page has no field for.
const notWav = (name) => `"${name}": not a WAV file (it does not begin with "RIFF")`;
const badFiles = [
  ["text that is not numbers", "notes.wav", Buffer.from("These are my notes, not a recording.\n", "latin1"), notWav("notes.wav")],
  ["numbers as text", "numbers.wav", Buffer.from("0.5\n-0.25\n0.125\n", "latin1"), notWav("numbers.wav")],
  ["random bytes", "noise.wav", Buffer.from(Array.from({ length: 4096 }, (_, i) => (i === 0 ? 0 : Math.floor(random.uniform() * 256)))), notWav("noise.wav")],
  ["RIFF but not WAVE", "avi.wav", Buffer.from("RIFF\x04\x00\x00\x00AVI ", "latin1")],
  ["a fmt chunk cut short", "cut.wav", riff(chunk("fmt ", wavHeader16())).subarray(0, 30)],
  ["a data chunk with no samples", "empty.wav", riff(chunk("fmt ", wavHeader16()), chunk("data", Buffer.alloc(0)))],
  ["12-bit PCM", "twelve.wav", riff(chunk("fmt ", wavHeader16({ bits: 12 })), chunk("data", Buffer.alloc(64)))],
  ["A-law", "alaw.wav", riff(chunk("fmt ", fmt({ tag: 6, channels: 1, rate: 8000, bits: 8 })), chunk("data", Buffer.alloc(64)))],
  ["the extensible format with A-law as its sub-format", "ext-alaw.wav",
    riff(chunk("fmt ", fmt({ tag: 6, channels: 1, rate: 8000, bits: 8, extensible: true })), chunk("data", Buffer.alloc(64)))],
  ["a 44-byte header, its data promised", "header.wav",
    Buffer.concat([riff(chunk("fmt ", wavHeader16())), Buffer.from("data\xa0\x0f\x00\x00", "latin1")])],
  ["an empty file", "nothing.wav", Buffer.alloc(0), notWav("nothing.wav")],
];

describe("a bad file is refused with one message, and the last good file stays shown", () => {
  let good;
  before(async () => {
    await openPage(page, "?window=hann&scale=amplitude&segment=0&channel=1");
    await openFile(page, recordings[1].name, recordings[1].file);
    good = await shownResult(page);
    assert.ok(good.result.text.length > 0 && good.name.includes(recordings[1].name), JSON.stringify(good.name));
  });

  const settings = { window: "hann", scale: "amplitude", segment: 0, channel: 1 };
  for (const [fault, name, bytes, pagesOwn] of badFiles) {
    test(fault, async () => {
      writeFileSync(path.join(temporary, name), bytes);
      const expected = pagesOwn ?? labRefusal(name, settings);
      await openFile(page, name, path.join(temporary, name), "error");
      const message = await page.textContent("#file-message");
      assert.equal(message, expected);
      // That one message, and none at the top of the page.
      assert.equal(await page.textContent("#message"), "");
      assert.deepEqual(await shownResult(page), good);
    });
  }

  test("a file over the page's bound", async () => {
    const bound = await largestFileBytes();
    const name = "huge.wav";
    const file = path.join(temporary, name);
    // Sparse: the size without the bytes.
    const descriptor = openSync(file, "w");
    try {
      writeFileSync(descriptor, riff(chunk("fmt ", wavHeader16()), chunk("data", Buffer.alloc(16))));
      ftruncateSync(descriptor, bound + 1);
    } finally {
      closeSync(descriptor);
    }
    await openFile(page, name, file, "error");
    const message = await page.textContent("#file-message");
    // It names the file and the bound.
    assert.match(message, /huge\.wav/);
    assert.ok(message.includes(String(bound)), message);
    assert.deepEqual(await shownResult(page), good);
  });

  test("a good file after them clears the message", async () => {
    await openFile(page, recordings[1].name, recordings[1].file);
    assert.equal(await page.textContent("#file-message"), "");
    // The same, but for the time the analysis took.
    const untimed = (shown) => ({ ...shown, facts: shown.facts.replace(/ in \d+ ms/, "") });
    assert.deepEqual(untimed(await shownResult(page)), untimed(good));
  });
});

// The reading's progress is a status that a screen reader reads out: said
// at each tenth of a long file, never more often, however long the file.
describe("a long file's progress", () => {
  test("is said at most ten times", async () => {
    const name = "long.wav";
    const file = path.join(temporary, name);
    const dataBytes = 40 * 1024 * 1024;
    // Sparse: 40 MiB of zeros, 20971520 samples, after a header that says so.
    const header = riff(chunk("fmt ", wavHeader16()), chunk("data", Buffer.alloc(0)));
    header.writeUInt32LE(header.length - 8 + dataBytes, 4);
    header.writeUInt32LE(dataBytes, header.length - 4);
    const descriptor = openSync(file, "w");
    try {
      writeFileSync(descriptor, header);
      ftruncateSync(descriptor, header.length + dataBytes);
    } finally {
      closeSync(descriptor);
    }
    await openPage(page, "?window=hann&scale=psd&segment=4096&overlap=2048&channel=1");
    await page.evaluate(() => {
      window.ownProgressSaid = [];
      new MutationObserver(() => window.ownProgressSaid.push(document.getElementById("file-status").textContent))
        .observe(document.getElementById("file-status"), { childList: true, characterData: true, subtree: true });
    });
    await openFile(page, name, file);
    const said = (await page.evaluate(() => window.ownProgressSaid)).filter((text) => text.includes("% read"));
    assert.ok(said.length >= 1 && said.length <= 10, `said ${said.length} times: ${JSON.stringify(said)}`);
  });
});

// Choices made in one go while a file is read, as fast as no hand can: the
// last file and the last settings win, and no result they overtook is shown
// on the way (window.ownLastResult is watched from before the first choice).
describe("the last choice wins, and nothing it overtook is shown", () => {
  const start = { window: "hann", scale: "amplitude", segment: 0, channel: 1 };
  const shownFirst = recordings[1];
  const [, badName, badBytes, badMessage] = badFiles[0];
  // Each: the file chosen first, if any, the settings chosen after it, and
  // what the page ends with: the recording shown with the last settings, and
  // the message at the file control.
  const cases = [
    ["a file, then a window", recordings[0], [["window", "blackman"]],
      recordings[0], { ...start, window: "blackman" }, ""],
    ["three settings", null, [["window", "flattop"], ["scale", "psd"], ["segment", "256"]],
      shownFirst, { window: "flattop", scale: "psd", segment: 256, overlap: 128, channel: 1 }, ""],
    ["a refused file, then a window", { name: badName, bytes: badBytes }, [["window", "rect"]],
      shownFirst, { ...start, window: "rect" }, badMessage],
  ];
  for (const [what, chosen, choices, ends, settings, message] of cases) {
    test(what, async () => {
      await openPage(page, query(start));
      await openFile(page, shownFirst.name, shownFirst.file);
      await analysed(page, what, () => chooseInPage(page, chosen, choices), message ? "error" : "ready");
      const csv = labOutput(ends.name, settings.segment ? settings : { ...settings, overlap: undefined }, "csv");
      const shown = await page.evaluate(() => ({ texts: window.shownTexts,
        name: document.getElementById("file-name").textContent,
        message: document.getElementById("file-message").textContent }));
      assert.equal(shown.texts.length, 1, `${what}: ${shown.texts.length} results were shown`);
      assert.ok(shown.texts[0] === csv.toString("latin1"), `${what}: the result shown is not ${ends.name} with ${describeSettings(settings)}`);
      assert.ok(shown.name.includes(ends.name), `${what}: #file-name ${JSON.stringify(shown.name)}`);
      assert.equal(shown.message, message, `${what}: #file-message`);
    });
  }
});

// What a drop holds beside one file: each is refused at once, with its
// message at the file control, and the file shown stays.  The drop's data
// is made in the page as Chromium gives it: a folder comes as a File of no
// bytes whose entry is a directory.
describe("a drop of what is not one file", () => {
  const drops = [
    ["two files", [["a.wav", false], ["b.wav", false]], "Drop one file at a time."],
    ["a folder", [["takes", true]], "takes is a folder: drop one WAV file, or choose one."],
  ];
  for (const [what, entries, message] of drops) {
    test(what, async () => {
      await openPage(page, "?segment=0");
      await openFile(page, recordings[1].name, recordings[1].file);
      const shown = await shownResult(page);
      const said = await page.evaluate((dropped) => {
        const files = dropped.map(([name]) => new File([], name));
        const event = new Event("drop", { bubbles: true, cancelable: true });
        Object.defineProperty(event, "dataTransfer", { value: { files,
          items: dropped.map(([name, isDirectory]) => ({ kind: "file", webkitGetAsEntry: () => ({ name, isDirectory }) })) } });
        document.getElementById("drop").dispatchEvent(event);
        return { message: document.getElementById("file-message").textContent, state: document.body.dataset.ownState };
      }, entries);
      assert.deepEqual(said, { message, state: "ready" }, what);
      assert.deepEqual(await shownResult(page), shown, what);
    });
  }
});

// Nothing moves as a file's facts and views appear, or a refusal's message:
// the page reserves their room at every width.  The shifts are the
// browser's own (PerformanceObserver), taken after two frames have been drawn.
describe("no layout shift", () => {
  const [, refusedName, refusedBytes] = badFiles.find(([, name]) => name === "ext-alaw.wav");
  for (const width of [320, 390, 880, 1280]) {
    test(`${width} px: a file opened, then a refused one`, async () => {
      await page.setViewportSize({ width, height: 900 });
      try {
        await openPage(page, "");
        await page.evaluate(() => {
          window.shifts = [];
          window.shiftObserver = new PerformanceObserver((list) => window.shifts.push(...list.getEntries()));
          window.shiftObserver.observe({ type: "layout-shift" });
        });
        for (const [file, state] of [[recordings[0], "ready"], [{ name: refusedName, bytes: refusedBytes }, "error"]]) {
          await analysed(page, `${width} px: ${file.name}`, () => chooseInPage(page, file, []), state);
        }
        const shifts = await page.evaluate(() => new Promise((resolve) => {
          requestAnimationFrame(() => requestAnimationFrame(() => {
            const entries = [...window.shifts, ...window.shiftObserver.takeRecords()];
            resolve(entries.map((entry) => `${entry.value.toFixed(4)} by ${entry.sources.map((source) => source.node?.id || source.node?.nodeName).join(", ")}`));
          }));
        }));
        assert.deepEqual(shifts, [], `${width} px: the page moved`);
      } finally {
        await page.setViewportSize({ width: 880, height: 1000 });
      }
    });
  }
});

// A file's name is shown as text: a control that reorders text, or a
// character that shows as nothing, is named by its code point.
const anyBidi = /[\u202A-\u202E\u2066-\u2069\u200E\u200F\u061C]/;
const names = {
  "a right-to-left override": ["tone\u202Egnp.wav", "U+202E"],
  "a zero-width space": ["to\u200Bne.wav", "U+200B"],
  "a left-to-right isolate": ["\u2066tone.wav", "U+2066"],
  "markup": ["<img src=x onerror=alert(1)>.wav", "<img src=x onerror=alert(1)>.wav"],
};

describe("the file's name is shown as text", () => {
  for (const [what, [name, shownAs]] of Object.entries(names)) {
    test(what, async () => {
      await openPage(page, "");
      await analysed(page, what, () => page.setInputFiles("#file", { name, mimeType: "audio/wav", buffer: recordings[1].bytes }));
      const shown = await page.evaluate(() => {
        const element = document.getElementById("file-name");
        return { text: element.textContent, markup: element.querySelectorAll(":not(bdi)").length,
          body: document.body.textContent };
      });
      assert.ok(shown.text.includes(shownAs), JSON.stringify(shown.text));
      assert.equal(shown.markup, 0);
      assert.doesNotMatch(shown.body, anyBidi);
      assert.doesNotMatch(shown.body, /\u200B/);
    });
  }
});

// A tone that steps from 500 Hz to 2 kHz halfway: the views' text says
// where the strongest frequency is over time, and the keyboard's cursor
// reads each bin's numbers.
describe("the views in text", () => {
  const rate = 8000;
  const half = samples({ rate, frames: rate, tones: [[[500, 0.5]]], noise: 0.001, seed: 5 });
  const step = samples({ rate, frames: rate, tones: [[[2000, 0.5]]], noise: 0.001, seed: 6 });
  const name = "step.wav";
  const file = path.join(temporary, name);
  writeFileSync(file, riff(chunk("fmt ", fmt({ tag: 1, channels: 1, rate, bits: 16 })), chunk("data", encode([...half, ...step], 16, false))));
  const numbers = (text) => (text.match(/-?\d+(?:\.\d+)?(?:e[+-]?\d+)?/g) ?? []).map(Number);
  const near = (found, wanted, within) => found.some((number) => Math.abs(number - wanted) <= within);

  test("the spectrogram's text alternative names the strongest frequency before and after the step", async () => {
    await openPage(page, "?window=hann&segment=1024&overlap=512");
    await openFile(page, name, file);
    const text = await page.textContent("#spectrogram-text");
    const [, overTime] = text.split(/strongest frequency/i);
    assert.ok(overTime, `no strongest frequency in ${JSON.stringify(text)}`);
    const hertz = Array.from(overTime.matchAll(/(\d+(?:\.\d+)?) Hz/g), (match) => Number(match[1]));
    const rowHz = rate / 1024;
    assert.ok(Math.abs(hertz[0] - 500) <= rowHz && Math.abs(hertz.at(-1) - 2000) <= rowHz, text);
  });

  test("the arrow keys move the spectrum's cursor from bin to bin, and #cursor reads its numbers", async () => {
    await openPage(page, "?window=hann&segment=1024&overlap=512");
    await openFile(page, name, file);
    assert.equal(await page.getAttribute("#cursor", "aria-live"), "polite");
    await page.focus("#spectrum");
    const { binHz, values } = await page.evaluate(() => ({ binHz: window.ownLastResult.binHz, values: Array.from(window.ownLastResult.values) }));
    for (const bin of [1, 2, 64]) {
      while (!numbers(await page.textContent("#cursor")).includes(bin)) {
        const previous = await page.textContent("#cursor");
        await page.keyboard.press("ArrowRight");
        assert.notEqual(await page.textContent("#cursor"), previous, `ArrowRight did not move the cursor from ${previous}`);
      }
      const said = numbers(await page.textContent("#cursor"));
      assert.ok(near(said, bin * binHz, 1e-5 * bin * binHz), `bin ${bin}: ${said} has not its ${bin * binHz} Hz`);
      assert.ok(near(said, values[bin], 1e-5 * Math.abs(values[bin])), `bin ${bin}: ${said} has not its value ${values[bin]}`);
    }
  });
});

// ---- The microphone ----

// A second browser whose fake microphone plays a recording of a 1 kHz tone
// at 48 kHz, allowed without asking.
const tone = { hertz: 1000, rate: 48000 };
const toneFile = path.join(temporary, "tone-1k.wav");
writeFileSync(toneFile, riff(chunk("fmt ", fmt({ tag: 1, channels: 1, rate: tone.rate, bits: 16 })),
  chunk("data", encode(samples({ rate: tone.rate, frames: 5 * tone.rate, tones: [[[tone.hertz, 0.5]]], noise: 0.001, seed: 4 }), 16, false))));

const others = [];

// A harness of its own for a browser launched with ARGS, its profile in a
// directory of its own; closed, not finished, as `temporary` is the test's.
async function otherBrowser(name, args) {
  const profile = path.join(temporary, name);
  const other = await startBrowser({ python, pageDir, temporary: profile, args });
  other.context.on("request", (request) => requests.push({ method: request.method(), url: request.url() }));
  other.watched(other.page);
  others.push(other);
  return other;
}

// The share of pixels that differ between two snapshots of a canvas.
function changedShare(one, other) {
  let changed = 0;
  for (let i = 0; i < other.length; i += 4) {
    if (other[i] !== one[i] || other[i + 1] !== one[i + 1] || other[i + 2] !== one[i + 2]) {
      changed += 1;
    }
  }
  return changed / (other.length / 4);
}

function liveFrames(tab) {
  return tab.evaluate(() => window.ownLiveStats?.frames ?? 0);
}

describe("the microphone", () => {
  let live;
  before(async () => {
    live = await otherBrowser("microphone", ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
      `--use-file-for-fake-audio-capture=${toneFile}`]);
  });
  after(() => live?.close());

  test("a 1 kHz tone shows at 1 kHz, in the spectrum and the spectrogram, until stopped", async () => {
    const tab = live.page;
    // Live frames of 4096 points at the audio's rate, which is the rate of a
    // new AudioContext, as the page makes one.
    const points = 4096;
    await openPage(tab, `?segment=${points}`);
    const binHz = (await tab.evaluate(async () => {
      const context = new AudioContext();
      const rate = context.sampleRate;
      await context.close();
      return rate;
    })) / points;
    const blank = await canvasPixels(tab, "spectrogram");
    await tab.click("#mic-start");
    await until(tab, "the live view of the fake microphone", () => (window.ownLiveStats?.frames ?? 0) >= 20);
    const stats = await tab.evaluate(() => ({ ...window.ownLiveStats }));
    assert.ok(Math.abs(stats.peakHz - tone.hertz) <= binHz, `peak at ${stats.peakHz} Hz, bins ${binHz} Hz apart`);
    assert.equal(await tab.textContent("#mic-message"), "");
    // Drawn, and scrolling: between two moments some frames apart, much of
    // it has changed (axes and labels alone would not).
    const first = await canvasPixels(tab, "spectrogram");
    assert.ok(changedShare(blank, first) > 0.02, `${changedShare(blank, first)} of the spectrogram drawn`);
    const framesThen = await liveFrames(tab);
    await until(tab, "ten more live frames", (then) => window.ownLiveStats.frames >= then + 10, framesThen);
    const later = await canvasPixels(tab, "spectrogram");
    assert.ok(changedShare(first, later) > 0.02, `${changedShare(first, later)} of the spectrogram moved in ten frames`);

    // Paused, the view holds; then it goes on.
    await tab.click("#mic-pause");
    assert.equal(await tab.getAttribute("#mic-pause", "aria-pressed"), "true");
    await tab.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const held = await canvasPixels(tab, "spectrogram");
    await tab.waitForTimeout(500);
    assert.equal(changedShare(held, await canvasPixels(tab, "spectrogram")), 0, "the spectrogram moved while paused");
    await tab.click("#mic-pause");
    assert.equal(await tab.getAttribute("#mic-pause", "aria-pressed"), "false");
    const resumed = await liveFrames(tab);
    await until(tab, "live frames after the pause", (then) => window.ownLiveStats.frames > then, resumed);

    await tab.click("#mic-stop");
    const stopped = await liveFrames(tab);
    await tab.waitForTimeout(1000);
    assert.equal(await liveFrames(tab), stopped, "frames went on after #mic-stop");
  });
});

describe("where the microphone cannot be used, the page says why", () => {
  let refusing;
  before(async () => {
    // A fake device, but no fake prompt: the permission, denied.
    refusing = await otherBrowser("refusing", ["--use-fake-device-for-media-stream"]);
  });
  after(() => refusing?.close());

  const said = {};
  test("permission refused", async () => {
    const tab = refusing.page;
    await openPage(tab, "");
    const session = await refusing.context.newCDPSession(tab);
    await session.send("Browser.setPermission",
      { permission: { name: "microphone" }, setting: "denied", origin: new URL(refusing.base).origin });
    await tab.click("#mic-start");
    await until(tab, "permission refused", () => document.getElementById("mic-message").textContent !== "");
    said.refused = await tab.textContent("#mic-message");
    assert.match(said.refused, /permission|allow|refused|denied/i);
    assert.equal(await liveFrames(tab), 0);
  });

  test("no microphone", async () => {
    // The test's first browser has no fake device: none at all.
    await harness.context.grantPermissions(["microphone"], { origin: new URL(harness.base).origin });
    await openPage(page, "");
    await page.click("#mic-start");
    await until(page, "no microphone", () => document.getElementById("mic-message").textContent !== "");
    said.none = await page.textContent("#mic-message");
    assert.match(said.none, /microphone|device|input/i);
    assert.notEqual(said.none, said.refused);
  });

  test("the page opened as a file", async () => {
    // Not watched: the module's refusal from a file is a console error of
    // its own.
    const local = await harness.context.newPage();
    try {
      await local.goto(pathToFileURL(path.join(pageDir, "own.html")).href);
      if (await local.isEnabled("#mic-start")) {
        await local.click("#mic-start");
      }
      // The page's script cannot run from a file: the message at the top
      // says so, or the microphone's.
      const where = "#message, #mic-message";
      await until(local, "own.html as a file",
        (selector) => Array.from(document.querySelectorAll(selector)).some((element) => element.textContent !== ""), where);
      const shown = await local.$$eval(where, (elements) => elements.filter((element) => element.textContent !== "")
        .map((element) => ({ text: element.textContent, visible: element.checkVisibility() })));
      assert.equal(shown.length, 1, JSON.stringify(shown));
      assert.match(shown[0].text, /opened as a file/);
      assert.ok(shown[0].visible);
    } finally {
      await local.close();
    }
  });
});

// ---- Accessibility ----

describe("axe-core finds no violation", () => {
  for (const [width, height] of [[390, 844], [1280, 800]]) {
    test(`${width} px: as loaded, with a file, with a refused file`, async () => {
      await page.setViewportSize({ width, height });
      try {
        await openPage(page, "");
        assert.deepEqual(await axeViolations(page), [], "as loaded");
        await openFile(page, recordings[0].name, recordings[0].file);
        assert.deepEqual(await axeViolations(page), [], "with a file");
        await openFile(page, "notes.wav", { name: "notes.wav", mimeType: "audio/wav", buffer: badFiles[0][2] }, "error");
        assert.deepEqual(await axeViolations(page), [], "with a refused file");
      } finally {
        await page.setViewportSize({ width: 880, height: 1000 });
      }
    });
  }
});

// The file is read in the page: every request went to the page's server,
// and each was a GET of one of its files.
test("no request left 127.0.0.1, nothing was sent, no console error, no dialog", () => {
  assert.ok(requests.some(({ url }) => url.endsWith("/own.wasm")), "own.wasm was not loaded");
  assert.equal(others.length, 2, "the microphone's browsers did not start");
  const local = (url) => new URL(url).hostname === "127.0.0.1" || new URL(url).protocol === "file:";
  assert.deepEqual(requests.filter(({ url }) => !local(url)), []);
  assert.deepEqual(requests.filter(({ method }) => method !== "GET"), []);
  for (const browser of [harness, ...others]) {
    assert.deepEqual(browser.leaving, []);
    assert.deepEqual(browser.consoleErrors, []);
    assert.deepEqual(browser.dialogs, []);
  }
});
