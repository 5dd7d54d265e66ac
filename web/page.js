// The spectrum page.  On load it runs the program itself, spectrum.wasm, under
// a WASI shim and shows its report; every change of the tones then calls the
// entry point in spectrum-page.wasm, which synthesises, transforms and prints
// with the program's own C++ code.  Nothing here computes a spectrum.
//
// The state lives in the query, ?tones=50:1000,2500:2000,2550:3000&pi=3.14159
// (frequency in Hz : amplitude, for each tone; pi=exact for pi to double
// precision).  readQuery() is the one place that reads, checks and writes it.
import { ConsoleStdout, File, OpenFile, WASI } from "@bjorn3/browser_wasi_shim";
import uPlot from "uplot";

export const maxTones = 8;
export const highestFrequency = 2560;  // half the sample rate, 5120 Hz
// No bin exceeds the sum of the samples' magnitudes, 1024 times the sum of the
// amplitudes: eight tones of at most 6000 keep every Real and Image below
// 1024 * 8 * 6000 and every printed amplitude, 2 |X| / 1024, below 96000, so
// the report's columns keep their widths (%15.4f and %10.4f).
export const largestAmplitude = 6000;
export const programPi = "3.14159";
// The SHA-256 of the program's report, as the README gives it.
export const programReportSha256 = "03ecf8a289607b273b9ba8d611492f8ec13a1330999d4a1c0350c93935dd5d5b";

const decimal = /^(\d+\.?\d*|\.\d+)$/;

// At most 40 characters of what was given, for a message shown as text.
function shortened(text) {
  return text.length > 40 ? `${text.slice(0, 40)}…` : text;
}

function quoted(text) {
  return JSON.stringify(shortened(text));
}

// A number from text: {value}, or {fault} when it is empty, not a number,
// negative, or above highest.
function readNumber(text, highest) {
  if (text === "") {
    return { fault: "empty" };
  }
  if (!decimal.test(text)) {
    return { fault: text.startsWith("-") && decimal.test(text.slice(1)) ? "negative" : "not a number" };
  }
  const value = Number(text);
  return value > highest ? { fault: "too large" } : { value };
}

function toneMessage(i, what, text, fault) {
  const start = `Tone ${i + 1}: the ${what}`;
  if (fault === "empty") {
    return `${start} is empty.`;
  }
  if (fault === "not a number") {
    return `${start} ${quoted(text)} is not a number.`;
  }
  if (what === "frequency") {
    return `${start} ${shortened(text)} Hz is outside 0 to ${highestFrequency} Hz.`;
  }
  return fault === "negative"
    ? `${start} ${shortened(text)} is negative: it must be from 0 to ${largestAmplitude}.`
    : `${start} ${shortened(text)} is larger than ${largestAmplitude}, the most that the report's columns hold for ${maxTones} tones.`;
}

function tooManyTones(count) {
  return { message: `There are ${count} tones: the page takes at most ${maxTones}.` };
}

// Checks tones given as text, [{frequency, amplitude}], and the pi setting
// ("3.14159" or "exact").  Returns {state} or {message}.
export function checkTones(entries, pi) {
  if (entries.length === 0) {
    return { message: "There is no tone: give at least one." };
  }
  if (entries.length > maxTones) {
    return tooManyTones(entries.length);
  }
  const tones = [];
  for (const [i, entry] of entries.entries()) {
    const frequency = readNumber(entry.frequency, highestFrequency);
    if (frequency.fault) {
      return { message: toneMessage(i, "frequency", entry.frequency, frequency.fault) };
    }
    const amplitude = readNumber(entry.amplitude, largestAmplitude);
    if (amplitude.fault) {
      return { message: toneMessage(i, "amplitude", entry.amplitude, amplitude.fault) };
    }
    tones.push({ frequency: frequency.value, amplitude: amplitude.value });
  }
  if (pi !== programPi && pi !== "exact") {
    return { message: `pi is ${quoted(pi)}: it must be ${programPi} (the program's) or exact.` };
  }
  return { state: { tones, exactPi: pi === "exact" } };
}

export function writeQuery(state) {
  const tones = state.tones.map((tone) => `${tone.frequency}:${tone.amplitude}`).join(",");
  return `?tones=${tones}&pi=${state.exactPi ? "exact" : programPi}`;
}

// Reads and checks a query (location.search).  A missing parameter takes the
// program's value.  Returns {state, query}, with the query written back in
// its one form, or {message}.
export function readQuery(search, programTones) {
  const params = new URLSearchParams(search);
  const seen = new Map();
  for (const [name, value] of params) {
    if (name !== "tones" && name !== "pi") {
      return { message: `The page has no parameter ${quoted(name)}: only tones and pi.` };
    }
    if (seen.has(name)) {
      return { message: `The parameter ${name} is given more than once.` };
    }
    if (value === "") {
      return { message: `The parameter ${name} is empty.` };
    }
    seen.set(name, value);
  }
  let entries = programTones.map((tone) => ({ frequency: String(tone.frequency), amplitude: String(tone.amplitude) }));
  if (seen.has("tones")) {
    entries = [];
    const parts = seen.get("tones").split(",");
    if (parts.length > maxTones) {
      return tooManyTones(parts.length);
    }
    for (const [i, part] of parts.entries()) {
      if (part === "") {
        return { message: `Tone ${i + 1} is empty.` };
      }
      const fields = part.split(":");
      if (fields.length !== 2) {
        return { message: `Tone ${i + 1}, ${quoted(part)}, is not frequency:amplitude.` };
      }
      entries.push({ frequency: fields[0], amplitude: fields[1] });
    }
  }
  const checked = checkTones(entries, seen.get("pi") ?? programPi);
  return checked.message ? checked : { state: checked.state, query: writeQuery(checked.state) };
}

export function sameState(a, b) {
  return a.exactPi === b.exactPi && a.tones.length === b.tones.length &&
    a.tones.every((tone, i) => tone.frequency === b.tones[i].frequency && tone.amplitude === b.tones[i].amplitude);
}

// ---- The page ----------------------------------------------------------

// Okabe and Ito's palette, told apart with every common colour-vision
// deficiency.
const colours = { spectrum: "#0072B2", samples: "#D55E00", grid: "#d9d9d9", text: "#1a1a1a" };
const axisFont = "12px sans-serif";
const labelFont = "bold 12px sans-serif";

function byId(id) {
  return document.getElementById(id);
}

function concatenate(chunks) {
  const bytes = new Uint8Array(chunks.reduce((total, chunk) => total + chunk.byteLength, 0));
  let offset = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, offset);
    offset += chunk.byteLength;
  }
  return bytes;
}

function sameBytes(a, b) {
  return a.byteLength === b.byteLength && a.every((byte, i) => byte === b[i]);
}

async function compile(url) {
  const response = await fetch(url);
  if (!response.ok) {
    throw new Error(`${url}: HTTP ${response.status}`);
  }
  return WebAssembly.compile(await response.arrayBuffer());
}

// The program as a WASI command: no arguments, an empty standard input, its
// standard output collected byte for byte.
async function runProgram(module) {
  const output = [];
  const errors = [];
  const fds = [new OpenFile(new File([])), new ConsoleStdout((bytes) => output.push(bytes)),
    new ConsoleStdout((bytes) => errors.push(bytes))];
  const wasi = new WASI(["spectrum"], [], fds);
  const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi.wasiImport });
  const status = wasi.start(instance);
  return { status, output: concatenate(output), errors: new TextDecoder().decode(concatenate(errors)) };
}

// The entry point, a WASI reactor: its exports, read through typed arrays.
async function openEntryPoint(module) {
  const wasi = new WASI([], [], []);
  const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi.wasiImport });
  wasi.initialize(instance);
  const exports = instance.exports;
  const count = exports.page_sample_count();
  const sampleRate = exports.page_sample_rate();
  if (exports.page_max_tones() !== maxTones || sampleRate / 2 !== highestFrequency) {
    throw new Error("spectrum-page.wasm was built for other limits than this script");
  }
  const memory = () => exports.memory.buffer;
  const programToneValues = new Float32Array(memory(), exports.page_program_tones(), 2 * exports.page_program_tone_count());
  const programTones = [];
  for (let i = 0; i < programToneValues.length; i += 2) {
    programTones.push({ frequency: programToneValues[i], amplitude: programToneValues[i + 1] });
  }
  return {
    count,
    sampleRate,
    programTones,
    compute(state) {
      const tones = new Float32Array(memory(), exports.page_tones(), 2 * maxTones);
      state.tones.forEach((tone, i) => {
        tones[2 * i] = tone.frequency;
        tones[2 * i + 1] = tone.amplitude;
      });
      const length = exports.page_compute(state.tones.length, state.exactPi ? 1 : 0);
      if (length < 0) {
        throw new Error("the entry point could not write the report");
      }
      // Views made after the call: memory that grew has a new buffer.
      const signal = new Float64Array(memory(), exports.page_signal(), 2 * count);
      return {
        report: new Uint8Array(memory(), exports.page_report(), length).slice(),
        samples: Float64Array.from({ length: count }, (_, i) => signal[2 * i]),
        magnitudes: new Float32Array(memory(), exports.page_magnitudes(), count / 2).slice(),
      };
    },
  };
}

async function sha256(bytes) {
  if (!globalThis.crypto?.subtle) {
    return null;
  }
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, "0")).join("");
}

function chartSize(element) {
  const width = Math.max(element.clientWidth, 200);
  return { width, height: Math.round(Math.min(280, Math.max(200, width * 0.45))) };
}

function axis(label, options = {}) {
  return {
    label, font: axisFont, labelFont, stroke: colours.text,
    grid: { stroke: colours.grid, width: 1 }, ticks: { stroke: colours.grid, width: 1 }, ...options,
  };
}

class Page {
  constructor(entry, program) {
    this.entry = entry;
    this.program = program;
    this.programState = { tones: entry.programTones, exactPi: false };
    this.frequencies = Float64Array.from({ length: entry.count / 2 }, (_, k) => (k * entry.sampleRate) / entry.count);
    this.times = Float64Array.from({ length: entry.count }, (_, i) => (1000 * i) / entry.sampleRate);
    this.hashRun = 0;
    this.makeCharts();
    this.listen();
  }

  makeCharts() {
    const spectrumElement = byId("spectrum-chart");
    const empty = new Float64Array(this.frequencies.length);
    this.spectrum = new uPlot({
      ...chartSize(spectrumElement),
      scales: { x: { time: false } },
      legend: { show: false },
      cursor: { drag: { x: true, y: false } },
      series: [{ label: "Frequency (Hz)" }, { label: "Amplitude", stroke: colours.spectrum, width: 1.5, points: { show: false } }],
      axes: [axis("Frequency (Hz)"), axis("Amplitude", { size: 60 })],
      hooks: { setCursor: [(chart) => this.showBin(chart.cursor.idx)] },
    }, [this.frequencies, empty], spectrumElement);
    const samplesElement = byId("samples-chart");
    this.samplesChart = new uPlot({
      ...chartSize(samplesElement),
      scales: { x: { time: false } },
      cursor: { drag: { x: true, y: false } },
      series: [{ label: "Time (ms)", value: (_, v) => (v == null ? "–" : v.toFixed(3)) },
        { label: "Sample", stroke: colours.samples, width: 1, points: { show: false },
          value: (_, v) => (v == null ? "–" : String(v)) }],
      axes: [axis("Time (ms)"), axis("Sample value", { size: 60 })],
    }, [this.times, new Float64Array(this.times.length)], samplesElement);
    new ResizeObserver(() => {
      this.spectrum.setSize(chartSize(spectrumElement));
      this.samplesChart.setSize(chartSize(samplesElement));
    }).observe(byId("spectrum-title").parentElement);
  }

  listen() {
    const form = byId("controls");
    form.addEventListener("input", (event) => this.controlChanged(event.target));
    form.addEventListener("submit", (event) => event.preventDefault());
    byId("add-tone").addEventListener("click", () => {
      const entries = this.readEntries();
      entries.push({ frequency: "1000", amplitude: "1000" });
      this.showEntries(entries);
      byId(`frequency-${entries.length}`).focus();
      this.update();
    });
    byId("program-tones").addEventListener("click", () => this.setState(this.programState));
    byId("tones").addEventListener("click", (event) => {
      const button = event.target.closest("button.remove");
      if (!button) {
        return;
      }
      const entries = this.readEntries();
      const index = Number(button.dataset.index);
      entries.splice(index, 1);
      this.showEntries(entries);
      const next = byId(`remove-${Math.min(index, entries.length - 1) + 1}`);
      (next.disabled ? byId("add-tone") : next).focus();
      this.update();
    });
    for (const radio of document.querySelectorAll('input[name="scale"]')) {
      radio.addEventListener("change", () => {
        this.draw();
        this.showBin(Number(byId("bin").value));
      });
    }
    byId("bin").addEventListener("input", (event) => {
      const k = Number(event.target.value);
      const y = this.spectrum.data[1][k];
      this.spectrum.setCursor({ left: this.spectrum.valToPos(this.frequencies[k], "x"),
        top: y == null ? 0 : this.spectrum.valToPos(y, "y") });
      this.showBin(k);
    });
  }

  readEntries() {
    return Array.from(byId("tones").children, (row) => ({
      frequency: row.querySelector("input.frequency").value,
      amplitude: row.querySelector("input.amplitude").value,
    }));
  }

  // Rows of controls for tones given as text.
  showEntries(entries) {
    const rows = entries.map((entry, i) => {
      const n = i + 1;
      const row = document.createElement("li");
      row.className = "tone";
      row.setAttribute("role", "group");
      row.setAttribute("aria-label", `Tone ${n}`);
      const field = (kind, text, value) => {
        const label = document.createElement("label");
        label.htmlFor = `${kind}-${n}`;
        const hidden = document.createElement("span");
        hidden.className = "visually-hidden";
        hidden.textContent = `Tone ${n} `;
        label.append(hidden, text);
        const input = document.createElement("input");
        input.type = "text";
        input.inputMode = "decimal";
        input.autocomplete = "off";
        input.spellcheck = false;
        input.id = `${kind}-${n}`;
        input.className = kind;
        input.value = value;
        const wrapper = document.createElement("span");
        wrapper.className = "field";
        wrapper.append(label, input);
        return wrapper;
      };
      const slider = document.createElement("input");
      slider.type = "range";
      slider.min = "0";
      slider.max = String(highestFrequency);
      slider.step = "0.5";
      slider.id = `slider-${n}`;
      slider.className = "slider";
      slider.value = entry.frequency;
      slider.setAttribute("aria-label", `Tone ${n} frequency slider (Hz)`);
      const remove = document.createElement("button");
      remove.type = "button";
      remove.className = "remove";
      remove.id = `remove-${n}`;
      remove.dataset.index = String(i);
      remove.textContent = "Remove";
      remove.setAttribute("aria-label", `Remove tone ${n}`);
      remove.disabled = entries.length === 1;
      const name = document.createElement("span");
      name.className = "tone-name";
      name.setAttribute("aria-hidden", "true");
      name.textContent = `Tone ${n}`;
      row.append(name, field("frequency", "Frequency (Hz)", entry.frequency), slider,
        field("amplitude", "Amplitude", entry.amplitude), remove);
      return row;
    });
    byId("tones").replaceChildren(...rows);
    byId("add-tone").disabled = entries.length >= maxTones;
  }

  controlChanged(target) {
    if (target.classList.contains("slider")) {
      byId(target.id.replace("slider", "frequency")).value = target.value;
    } else if (target.classList.contains("frequency")) {
      const checked = checkTones([{ frequency: target.value, amplitude: "0" }], programPi);
      if (checked.state) {
        byId(target.id.replace("frequency", "slider")).value = target.value;
      }
    }
    this.update();
  }

  // Checks the controls; a valid state is shown and written to the URL, a
  // fault is reported and the last valid state kept.
  update() {
    const pi = document.querySelector('input[name="pi"]:checked').value;
    const checked = checkTones(this.readEntries(), pi);
    if (checked.message) {
      this.showMessage(checked.message);
      return;
    }
    try {
      this.apply(checked.state);
    } catch (error) {
      this.showMessage(`The page's entry point failed: ${error.message}`);
      return;
    }
    this.showMessage("");
    history.replaceState(null, "", writeQuery(checked.state));
  }

  setState(state, message = "") {
    this.showEntries(state.tones.map((tone) => ({ frequency: String(tone.frequency), amplitude: String(tone.amplitude) })));
    for (const radio of document.querySelectorAll('input[name="pi"]')) {
      radio.checked = radio.value === (state.exactPi ? "exact" : programPi);
    }
    this.showMessage(message);
    this.apply(state);
    history.replaceState(null, "", writeQuery(state));
  }

  showMessage(text) {
    byId("message").textContent = text;
  }

  apply(state) {
    const result = this.entry.compute(state);
    const isProgram = sameState(state, this.programState);
    this.result = result;
    this.report = isProgram ? this.program.output : result.report;
    this.lines = new TextDecoder().decode(this.report).split("\n");
    byId("report").textContent = this.lines.join("\n");
    if (isProgram) {
      byId("report-origin").textContent = sameBytes(result.report, this.program.output)
        ? `The program's own report: spectrum.wasm printed it under a WASI shim (exit status ${this.program.status}). The page's entry point gives the same bytes for these tones.`
        : "The program's own report: spectrum.wasm printed it under a WASI shim. The page's entry point gives other bytes for these tones: this build is faulty.";
    } else {
      byId("report-origin").textContent = "This is no longer the program's fixed report: it is the table that the program's synthesise, fft and write_report give for these tones, in the same format.";
    }
    this.showHash(this.report);
    this.draw();
    byId("samples-chart").setAttribute("aria-label", `The ${this.entry.count} samples against time, 0 to ${this.times[this.times.length - 1].toFixed(1)} ms`);
    this.showBin(Number(byId("bin").value));
  }

  async showHash(bytes) {
    const run = ++this.hashRun;
    const hash = await sha256(bytes);
    if (run !== this.hashRun) {
      return;
    }
    byId("sha256").textContent = hash ?? "(not available: this browser computes SHA-256 only for https or 127.0.0.1)";
    byId("sha256-verdict").textContent = hash === null ? ""
      : hash === programReportSha256 ? "equals the hash that the README gives for the program's report."
        : "differs from the hash of the program's report that the README gives.";
  }

  inDecibels() {
    return document.querySelector('input[name="scale"]:checked').value === "db";
  }

  draw() {
    const db = this.inDecibels();
    const values = db
      ? Array.from(this.result.magnitudes, (m) => (m > 0 ? 20 * Math.log10(m) : null))
      : Array.from(this.result.magnitudes);
    this.spectrum.axes[1].label = db ? "Amplitude (dB re 1)" : "Amplitude";
    this.spectrum.setData([this.frequencies, values]);
    this.samplesChart.setData([this.times, this.result.samples]);
    let peak = 0;
    this.result.magnitudes.forEach((m, k) => {
      if (m > this.result.magnitudes[peak]) {
        peak = k;
      }
    });
    byId("spectrum-chart").setAttribute("aria-label",
      `The spectrum: amplitude against frequency, ${this.frequencies.length} bins from 0 to ${this.frequencies[this.frequencies.length - 1]} Hz; the largest is bin ${peak}, ${this.columns(peak).power} at ${this.frequencies[peak]} Hz`);
  }

  // Bin k's line of the report, as printed.
  columns(k) {
    const [bin, frequency, power, real, image] = this.lines[k + 1].split(",").map((column) => column.trim());
    return { bin, frequency, power, real, image };
  }

  showBin(k) {
    if (k == null || k < 0 || k >= this.frequencies.length) {
      return;
    }
    byId("bin").value = String(k);
    const c = this.columns(k);
    let text = `Bin ${c.bin}: ${c.frequency} Hz, Real ${c.real}, Image ${c.image}, Power ${c.power}`;
    if (this.inDecibels()) {
      const m = this.result.magnitudes[k];
      text += m > 0 ? ` (${(20 * Math.log10(m)).toFixed(1)} dB)` : " (an amplitude of 0 has no dB value)";
    }
    byId("bin-readout").textContent = text;
  }
}

async function start() {
  try {
    const [programModule, entryModule] = await Promise.all([compile("spectrum.wasm"), compile("spectrum-page.wasm")]);
    const program = await runProgram(programModule);
    if (program.status !== 0) {
      throw new Error(`spectrum.wasm exited with status ${program.status}: ${program.errors}`);
    }
    const entry = await openEntryPoint(entryModule);
    const page = new Page(entry, program);
    const read = readQuery(location.search, entry.programTones);
    if (read.message) {
      page.setState(page.programState, `${read.message} The page shows the program's tones instead.`);
    } else {
      page.setState(read.state);
    }
    document.body.dataset.ready = "true";
  } catch (error) {
    byId("message").textContent = `The page could not start: ${error.message}`;
    byId("report-origin").textContent = "";
  }
}

if (typeof document !== "undefined") {
  start();
}
