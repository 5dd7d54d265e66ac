// The spectrum page.  On load it runs the program itself, spectrum.wasm, under
// a WASI shim and shows its report; every change of the tones then calls the
// entry point in spectrum-page.wasm, which synthesises, windows, transforms
// and prints with the program's own C++ code.  Nothing here computes a
// spectrum.
//
// The state lives in the query, ?tones=50:1000,2500:2000,2550:3000&pi=3.14159
// (frequency in Hz : amplitude, for each tone; pi=exact for pi to double
// precision; window=hann for the Hann window, window=rectangular or no window
// parameter for the program's; scale=db for the spectrum drawn in dB,
// scale=linear or no scale parameter for amplitudes as printed).
// readQuery() reads and checks it, writeQuery() writes it back in its one
// form, and each state written reads back as the same state.
import {
  afterFirstPaint, bidiControl, bidiMessage, byId, compile, decimalHint, decimalText, echoed, fetched, HistoryRun, loadWasiShim,
  openReactor, quoted, readDecimal, readParameters, showText, startPage,
} from "./kit.js";

// The entry point's limits (src/analysis.h gives their reasons: the report's
// columns keep their widths for every state the page takes), written here too
// so that a link can be read before the wasm has loaded; openEntryPoint checks
// that the two agree.
export const maxTones = 8;
export const highestFrequency = 2560;  // half the sample rate, 5120 Hz
export const largestAmplitude = 6000;
export const programPi = "3.14159";
export const programWindow = "rectangular";
const windows = [programWindow, "hann"];
const scales = ["linear", "db"];

// A number from text, in readDecimal's notation: {value}, or {fault} when it
// is empty, written with an exponent, not a number, negative (a negative zero
// too, which no state holds), or above highest.
function readNumber(text, highest) {
  const read = readDecimal(text);
  if (read.fault) {
    return read;
  }
  if (Object.is(read.value, -0)) {
    // A negative value too small for a double reads as -0 too.
    return { fault: /[1-9]/.test(text) ? "negative" : "negative zero" };
  }
  if (read.value < 0) {
    return { fault: "negative" };
  }
  return read.value > highest ? { fault: "too large" } : read;
}

function toneMessage(i, what, text, fault) {
  const subject = `Tone ${i + 1}: the ${what}`;
  if (fault === "empty") {
    return `${subject} is empty.`;
  }
  if (fault === "not a number") {
    return `${subject} ${quoted(text)} is not a number.`;
  }
  if (fault === "exponent") {
    return `${subject} ${quoted(text)} is a number with an exponent, which the page does not read: ${decimalHint}.`;
  }
  if (fault === "negative zero") {
    return `${subject} ${echoed(text)} is a negative zero, which the page does not take: write 0.`;
  }
  if (what === "frequency") {
    return `${subject} ${echoed(text)} Hz is outside 0 to ${highestFrequency} Hz.`;
  }
  return fault === "negative"
    ? `${subject} ${echoed(text)} is negative: it must be from 0 to ${largestAmplitude}.`
    : `${subject} ${echoed(text)} is larger than ${largestAmplitude}, the most that the report's columns hold for ${maxTones} tones.`;
}

// Tone i's frequency or amplitude, typed or from the URL: {value}, or
// {message}.
export function checkField(i, field, text) {
  if (bidiControl.test(text)) {
    return { message: bidiMessage(`Tone ${i + 1}: the ${field}`, text) };
  }
  const number = readNumber(text, field === "frequency" ? highestFrequency : largestAmplitude);
  return number.fault ? { message: toneMessage(i, field, text, number.fault) } : { value: number.value };
}

function tooManyTones(count) {
  return { message: `There are ${count} tones: the page takes at most ${maxTones}.` };
}

// Checks tones given as text, [{frequency, amplitude}], the pi setting
// ("3.14159" or "exact"), the window and the chart's scale.  Returns {state},
// or {message} with {tone, field} naming the field at fault where there is
// one.
export function checkTones(entries, pi, window = programWindow, scale = "linear") {
  if (entries.length === 0) {
    return { message: "There is no tone: give at least one." };
  }
  if (entries.length > maxTones) {
    return tooManyTones(entries.length);
  }
  const tones = [];
  for (const [i, entry] of entries.entries()) {
    const tone = {};
    for (const field of ["frequency", "amplitude"]) {
      const checked = checkField(i, field, entry[field]);
      if (checked.message) {
        return { message: checked.message, tone: i, field };
      }
      tone[field] = checked.value;
    }
    tones.push(tone);
  }
  if (pi !== programPi && pi !== "exact") {
    return { message: `pi is ${quoted(pi)}: it must be ${programPi} (the program's) or exact.` };
  }
  if (!windows.includes(window)) {
    return { message: `The window ${quoted(window)} is not one of the page's: ${windows.join(" or ")}.` };
  }
  if (!scales.includes(scale)) {
    return { message: `The scale ${quoted(scale)} is not one of the page's: ${scales.join(" or ")}.` };
  }
  return { state: { tones, exactPi: pi === "exact", window, scale } };
}

export function writeQuery(state) {
  const tones = state.tones.map((tone) => `${decimalText(tone.frequency)}:${decimalText(tone.amplitude)}`).join(",");
  const window = state.window === programWindow ? "" : `&window=${state.window}`;
  const scale = state.scale === "db" ? "&scale=db" : "";
  return `?tones=${tones}&pi=${state.exactPi ? "exact" : programPi}${window}${scale}`;
}

// Reads and checks a query (location.search).  A missing parameter takes the
// program's value.  Returns {state, query}, with the query written back in
// its one form, or {message}.
export function readQuery(search, programTones) {
  const { parameters: seen, message } = readParameters(search, ["tones", "pi", "window", "scale"],
    "only tones, pi, window and scale");
  if (message) {
    return { message };
  }
  let entries = toneTexts(programTones);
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
  const checked = checkTones(entries, seen.get("pi") ?? programPi, seen.get("window") ?? programWindow,
    seen.get("scale") ?? "linear");
  return checked.message ? { message: checked.message } : { state: checked.state, query: writeQuery(checked.state) };
}

// The text of each tone's fields, as the page writes a state's tones.
export function toneTexts(tones) {
  return tones.map((tone) => ({ frequency: decimalText(tone.frequency), amplitude: decimalText(tone.amplitude) }));
}

// The tones that the fields' texts give, and the fields at fault,
// [{tone, field, message}].  A field at fault stands at its value in last,
// the tones of the last valid state, so that the other controls go on
// working.
export function readTexts(texts, last) {
  const faults = [];
  const tones = texts.map((entry, i) => {
    const tone = {};
    for (const field of ["frequency", "amplitude"]) {
      const checked = checkField(i, field, entry[field]);
      if (checked.message) {
        faults.push({ tone: i, field, message: checked.message });
      }
      tone[field] = checked.message ? last[i][field] : checked.value;
    }
    return tone;
  });
  return { tones, faults };
}

// Bin k's line of a report, as printed: its columns, trimmed.
export function reportColumns(lines, k) {
  const [bin, frequency, power, real, image] = lines[k + 1].split(",").map((column) => column.trim());
  return { bin, frequency, power, real, image };
}

export function sameState(a, b) {
  return a.exactPi === b.exactPi && a.window === b.window && a.scale === b.scale && a.tones.length === b.tones.length &&
    a.tones.every((tone, i) => tone.frequency === b.tones[i].frequency && tone.amplitude === b.tones[i].amplitude);
}

// ---- The page ----------------------------------------------------------

// The chart library and the WASI shim, loaded by start() once the page has
// drawn what the URL asks for: only this script and the kit hold up the
// first paint.
let uPlot;
let wasiShim;

// Okabe and Ito's palette, told apart with every common colour-vision
// deficiency.
const colours = { spectrum: "#0072B2", samples: "#D55E00", grid: "#d9d9d9", text: "#1a1a1a" };
const axisFont = "12px sans-serif";
const labelFont = "bold 12px sans-serif";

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

// The SHA-256 of the program's report, from report.sha256 (sha256sum's
// format), which the page's build copies beside it.
async function programReportSha256() {
  const text = await (await fetched("report.sha256")).text();
  const line = /^([0-9a-f]{64}) {2}-\n$/.exec(text);
  if (!line) {
    throw new Error("report.sha256 is not one line of sha256sum's format");
  }
  return line[1];
}

// The program as a WASI command: no arguments, an empty standard input, its
// standard output collected byte for byte.
async function runProgram(module) {
  const output = [];
  const errors = [];
  const { ConsoleStdout, File, OpenFile, WASI } = wasiShim;
  const fds = [new OpenFile(new File([])), new ConsoleStdout((bytes) => output.push(bytes)),
    new ConsoleStdout((bytes) => errors.push(bytes))];
  const wasi = new WASI(["spectrum"], [], fds);
  const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi.wasiImport });
  const status = wasi.start(instance);
  return { status, output: concatenate(output), errors: new TextDecoder().decode(concatenate(errors)) };
}

// The entry point, a WASI reactor: its exports, read through typed arrays.
async function openEntryPoint(module) {
  const exports = await openReactor(module, wasiShim);
  const count = exports.page_sample_count();
  const sampleRate = exports.page_sample_rate();
  if (exports.page_max_tones() !== maxTones || sampleRate / 2 !== highestFrequency
      || exports.page_largest_amplitude() !== largestAmplitude) {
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
      // The tones as the C++ code holds them, in single precision.
      const used = Array.from({ length: state.tones.length }, (_, i) => ({ frequency: tones[2 * i], amplitude: tones[2 * i + 1] }));
      const length = exports.page_compute(state.tones.length, state.exactPi ? 1 : 0, state.window === "hann" ? 1 : 0);
      if (length < 0) {
        throw new Error("the entry point could not write the report");
      }
      // Views made after the call: memory that grew has a new buffer.
      const signal = new Float64Array(memory(), exports.page_signal(), 2 * count);
      return {
        used,
        report: new Uint8Array(memory(), exports.page_report(), length).slice(),
        samples: Float64Array.from({ length: count }, (_, i) => signal[2 * i]),
        magnitudes: new Float32Array(memory(), exports.page_magnitudes(), count / 2).slice(),
        phases: new Float64Array(memory(), exports.page_phases(), count / 2).slice(),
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

// A chart fills its box, whose height the stylesheet fixes, so that nothing
// moves when it is drawn; the samples' legend takes a line of it.
function chartSize(element, legendHeight = 0) {
  return { width: Math.max(element.clientWidth, 200), height: Math.max(element.clientHeight - legendHeight, 120) };
}

function axis(label, options = {}) {
  return {
    label, font: axisFont, labelFont, stroke: colours.text,
    grid: { stroke: colours.grid, width: 1 }, ticks: { stroke: colours.grid, width: 1 }, ...options,
  };
}

function formatHertz(value) {
  return Number(value.toFixed(1)).toString();
}

// A chart's zoom, the x range dragged across (or chosen with the keyboard),
// which a recompute keeps.  null is the whole range.
class Zoom {
  constructor(chart, xs, button, changed) {
    this.chart = chart;
    this.xs = xs;
    this.button = button;
    this.changed = changed;
    this.range = null;
    this.setting = false;
    button.addEventListener("click", () => this.set(null));
  }

  // Called by the chart's setScale hook, for the user's drag and double-click
  // as for set() below.
  scaled() {
    if (this.setting) {
      return;
    }
    const { min, max } = this.chart.scales.x;
    const whole = min <= this.xs[0] && max >= this.xs[this.xs.length - 1];
    this.range = whole ? null : { min, max };
    this.changed();
  }

  set(range) {
    const first = this.xs[0];
    const last = this.xs[this.xs.length - 1];
    this.chart.setScale("x", range ?? { min: first, max: last });
  }

  // New data, drawn in the range that the user chose.
  setData(data) {
    this.setting = true;
    this.chart.setData(data);
    this.setting = false;
    if (this.range) {
      this.chart.setScale("x", this.range);
    }
  }
}

class Page {
  constructor(entry, program, programHash) {
    this.entry = entry;
    this.program = program;
    // The hash, or the Error that says why report.sha256 could not be read.
    this.programHash = programHash;
    this.programState = { tones: entry.programTones, exactPi: false, window: programWindow, scale: "linear" };
    this.frequencies = Float64Array.from({ length: entry.count / 2 }, (_, k) => (k * entry.sampleRate) / entry.count);
    this.times = Float64Array.from({ length: entry.count }, (_, i) => (1000 * i) / entry.sampleRate);
    // The page's state, from which the URL, the controls and the charts are
    // drawn, and which the events change: the state that the URL holds
    // (query), the tones' fields as typed (texts), the fields at fault
    // (faults, each standing at its value in query until it is mended), and
    // the bin read out.
    this.state = { query: null, texts: [], faults: [], bin: Number(byId("bin").value) };
    // What the entry point computed for state.query: compute()'s result.
    this.computed = null;
    this.hashRun = 0;
    // A run of changes of one control shares a history entry: typing into a
    // field until it is committed, a drag of a slider, or the arrow-key
    // steps of a slider while it keeps the focus.  Any other control's
    // change, or the focus leaving, ends it.
    this.history = new HistoryRun();
    // Whether the last change of a slider came from a key, not a drag.
    this.keyStep = false;
    // The field and fault that #field-alert last said, or "".
    this.saidFault = "";
    this.makeCharts();
    this.listen();
  }

  makeCharts() {
    const spectrumElement = byId("spectrum-chart");
    const samplesElement = byId("samples-chart");
    const spectrumZoomed = () => {
      this.spectrumZoom?.scaled();
    };
    this.spectrum = new uPlot({
      ...chartSize(spectrumElement),
      scales: { x: { time: false } },
      legend: { show: false },
      cursor: { drag: { x: true, y: false } },
      series: [{ label: "Frequency (Hz)" }, { label: "Amplitude", stroke: colours.spectrum, width: 1.5, points: { show: false } }],
      axes: [axis("Frequency (Hz)"), axis("Amplitude", { size: 60 })],
      // The cursor reads out a bin only under the pointer: uPlot moves it on
      // its own when the scale changes.  After each redraw (new data, a new
      // scale or size), the cursor is put back on the selected bin's point,
      // at the new scales.
      hooks: { setCursor: [(chart) => this.pointerOver && this.showBin(chart.cursor.idx)],
        setScale: [(_, key) => key === "x" && spectrumZoomed()],
        draw: [() => !this.pointerOver && this.computed && this.placeCursor(this.state.bin)] },
    }, [this.frequencies, new Float64Array(this.frequencies.length)], spectrumElement);
    this.spectrumZoom = new Zoom(this.spectrum, this.frequencies, byId("reset-zoom"), () => this.zoomChanged());
    this.pointerOver = false;
    this.spectrum.over.addEventListener("pointerenter", () => {
      this.pointerOver = true;
    });
    this.spectrum.over.addEventListener("pointerleave", () => {
      this.pointerOver = false;
    });
    // uPlot hides its cursor when the mouse leaves (its own listener, added
    // first, runs first): the lines go back to the selected bin.
    this.spectrum.over.addEventListener("mouseleave", () => this.computed && this.placeCursor(this.state.bin));
    const samplesZoomed = () => {
      this.samplesZoom?.scaled();
    };
    this.samplesChart = new uPlot({
      ...chartSize(samplesElement, 28),
      scales: { x: { time: false } },
      cursor: { drag: { x: true, y: false } },
      series: [{ label: "Time (ms)", value: (_, v) => (v == null ? "–" : v.toFixed(3)) },
        { label: "Sample", stroke: colours.samples, width: 1, points: { show: false },
          value: (_, v) => (v == null ? "–" : String(v)) }],
      axes: [axis("Time (ms)"), axis("Sample value", { size: 60 })],
      hooks: { setScale: [(_, key) => key === "x" && samplesZoomed()] },
    }, [this.times, new Float64Array(this.times.length)], samplesElement);
    this.samplesZoom = new Zoom(this.samplesChart, this.times, byId("reset-samples-zoom"), () => {});
    // Each chart's box has its size from the stylesheet alone.
    const resized = new ResizeObserver(() => {
      this.spectrum.setSize(chartSize(spectrumElement));
      this.samplesChart.setSize(chartSize(samplesElement, 28));
    });
    resized.observe(spectrumElement);
    resized.observe(samplesElement);
  }

  listen() {
    const form = byId("controls");
    form.addEventListener("input", (event) => this.edited(event.target));
    form.addEventListener("change", (event) => this.committed(event.target));
    form.addEventListener("submit", (event) => event.preventDefault());
    form.addEventListener("focusout", (event) => this.history.end(event.target));
    // A drag of a slider is a change of its own, even right after its steps.
    form.addEventListener("pointerdown", (event) => {
      if (event.target.classList.contains("slider")) {
        this.keyStep = false;
        this.history.end();
      }
    });
    form.addEventListener("keydown", (event) => {
      if (event.target.classList.contains("slider")) {
        this.keyStep = true;
      }
      if (event.key === "Escape" && this.faultOf(event.target)) {
        event.target.value = decimalText(this.state.query.tones[Number(event.target.dataset.index)][event.target.dataset.field]);
        this.edited(event.target);
        this.committed(event.target);
      }
    });
    byId("add-tone").addEventListener("click", () => {
      this.change({ ...this.state.query, tones: [...this.state.query.tones, { frequency: 1000, amplitude: 1000 }] });
      byId(`frequency-${this.state.query.tones.length}`).focus();
    });
    // The program's tones, pi and window, in the scale chosen.
    byId("program-tones").addEventListener("click", () => this.change({ ...this.programState, scale: this.state.query.scale }));
    byId("tones").addEventListener("click", (event) => {
      const button = event.target.closest("button.remove");
      if (!button) {
        return;
      }
      const index = Number(button.dataset.index);
      const removed = this.state.query.tones[index];
      this.change({ ...this.state.query, tones: this.state.query.tones.filter((_, i) => i !== index) });
      const left = this.state.query.tones.length;
      byId("tones-status").textContent = `Tone ${index + 1}, ${decimalText(removed.frequency)} Hz of amplitude ` +
        `${decimalText(removed.amplitude)}, removed: ${left} ${left === 1 ? "tone" : "tones"} left.`;
      const next = byId(`remove-${Math.min(index, left - 1) + 1}`);
      (next.disabled ? byId("add-tone") : next).focus();
    });
    // The scale is a change of its own too, in the URL, that Back undoes.
    for (const radio of document.querySelectorAll('input[name="scale"]')) {
      radio.addEventListener("change", () => {
        this.state.query = { ...this.state.query, scale: radio.value };
        this.drawCharts();
        this.showBin(this.state.bin);
        this.history.write(writeQuery(this.state.query));
      });
    }
    byId("bin").addEventListener("input", (event) => this.pointAt(Number(event.target.value)));
    byId("zoom-in").addEventListener("click", () => {
      // Half the range shown, centred on the bin, and never under ten bins.
      const k = this.state.bin;
      const { min, max } = this.spectrum.scales.x;
      const step = this.frequencies[1];
      const half = Math.max((max - min) / 4, 5 * step);
      const last = this.frequencies[this.frequencies.length - 1];
      const low = Math.min(Math.max(this.frequencies[k] - half, 0), last - 2 * half);
      this.spectrumZoom.set({ min: Math.max(low, 0), max: Math.min(low + 2 * half, last) });
    });
    window.addEventListener("popstate", () => this.restore());
  }

  // The cursor on bin k, and its line read out.
  pointAt(k) {
    this.placeCursor(k);
    this.showBin(k);
  }

  // The cursor's two lines through bin k's point, at the chart's scales as
  // they are now: called again after every redraw, since a new y range or a
  // new size moves the point under a line left where it was.
  placeCursor(k) {
    const y = this.spectrum.data[1][k];
    this.spectrum.setCursor({ left: this.spectrum.valToPos(this.frequencies[k], "x"),
      top: y == null ? 0 : this.spectrum.valToPos(y, "y") });
  }

  // The Bin slider covers the bins shown, and the readout stays on one.
  zoomChanged() {
    const range = this.spectrumZoom.range;
    const step = this.frequencies[1];
    const last = this.frequencies.length - 1;
    const first = range ? Math.min(Math.max(Math.ceil(range.min / step), 0), last) : 0;
    const end = range ? Math.max(Math.min(Math.floor(range.max / step), last), first) : last;
    const slider = byId("bin");
    slider.min = String(first);
    slider.max = String(end);
    const k = Math.min(Math.max(this.state.bin, first), end);
    byId("zoom-range").textContent = range
      ? `Zoomed to ${formatHertz(range.min)} to ${formatHertz(range.max)} Hz: bins ${first} to ${end}.`
      : `The whole spectrum: bins 0 to ${last}.`;
    if (this.computed) {
      this.pointAt(k);
    }
  }

  // Rows of controls for a state's tones, and its radio buttons: the
  // fields' texts are the state's again, none at fault.
  showControls(query) {
    this.state.texts = toneTexts(query.tones);
    this.state.faults = [];
    showRows(this.state.texts);
    for (const radio of document.querySelectorAll('input[name="pi"]')) {
      radio.checked = radio.value === (query.exactPi ? "exact" : programPi);
    }
    for (const radio of document.querySelectorAll('input[name="window"]')) {
      radio.checked = radio.value === query.window;
    }
    showScale(query.scale);
  }

  // Typing or dragging: a valid value is shown at once, in the history entry
  // of the control's run (see this.history); an invalid one is marked at its
  // field, which holds its last valid value in the state until it is mended.
  edited(target) {
    if (target.type === "radio") {
      return;
    }
    const i = Number(target.dataset.index);
    if (target.classList.contains("slider")) {
      byId(target.id.replace("slider", "frequency")).value = target.value;
      setSlider(target, target.value);
      this.state.texts[i].frequency = target.value;
    } else {
      this.state.texts[i][target.dataset.field] = target.value;
    }
    const { tones, faults } = readTexts(this.state.texts, this.state.query.tones);
    this.state.faults = faults;
    this.showFault(target);
    // The slider takes the value read, not the text: a range input drops
    // " 1500" or "1." as no number and would stand at its middle.
    if (target.classList.contains("frequency") && !this.faultOf(target)) {
      setSlider(byId(target.id.replace("frequency", "slider")), decimalText(tones[i].frequency));
    }
    const query = { ...this.state.query, tones };
    if (sameState(query, this.state.query)) {
      return;
    }
    this.apply(query);
    this.history.write(writeQuery(query), target);
  }

  // A change finished: a value committed, a drag ended, or a radio button
  // chosen.  A slider's key step keeps its run going.
  committed(target) {
    if (target.type === "radio" && (target.name === "pi" || target.name === "window")) {
      // The rows stay as they are, a field at fault with them.
      this.history.end();
      const query = target.name === "pi" ? { ...this.state.query, exactPi: target.value === "exact" }
        : { ...this.state.query, window: target.value };
      if (!sameState(query, this.state.query)) {
        this.apply(query);
        this.history.write(writeQuery(query));
      }
      return;
    }
    if (!(target.classList.contains("slider") && this.keyStep)) {
      this.history.end();
    }
  }

  // A finished change of the tones: a history entry of its own.  The rows
  // are drawn again from the state, so a field at fault takes back its last
  // valid value, as Escape gives it.
  change(query) {
    this.history.end();
    byId("tones-status").textContent = "";
    const changed = !sameState(query, this.state.query);
    this.showControls(query);
    this.showFault();
    if (changed) {
      this.apply(query);
      this.history.write(writeQuery(query));
    }
  }

  // Back or Forward: the state that the URL holds, controls and all.  The
  // rows are drawn again, so the focus, if it was in them, goes back to the
  // control of the same name, or to Add a tone where that row is gone;
  // otherwise the keyboard would start again from the top of the page.
  restore() {
    this.history.end();
    const focused = document.activeElement;
    const inRows = byId("tones").contains(focused);
    const read = readQuery(location.search, this.entry.programTones);
    this.setState(read.state ?? this.programState, read.message ? `${read.message} The page shows the program's tones instead.` : "");
    if (inRows) {
      const same = byId(focused.id);
      (same && !same.disabled ? same : byId("add-tone").disabled ? byId("program-tones") : byId("add-tone")).focus();
    }
  }

  setState(query, message = "") {
    this.showControls(query);
    this.showFault();
    this.showMessage(message);
    this.apply(query);
    this.history.replace(writeQuery(query));
  }

  // The state's fault at a tone's field, or undefined.
  faultOf(control) {
    return this.state.faults.find((f) => f.tone === Number(control.dataset.index) && f.field === control.dataset.field);
  }

  // Marks each field at fault in the state, with its message beside it, and
  // clears the marks of the others.  The message of the field being edited,
  // target, is also said by the live region #field-alert, since a screen
  // reader does not read a field's description again while the focus stays
  // in it.  No other control is disabled: each goes on working, with the
  // field at fault at its last valid value.
  showFault(target = null) {
    this.showMessage("");
    for (const input of document.querySelectorAll("#tones input[type=text]")) {
      const error = byId(`${input.id}-error`);
      const fault = this.faultOf(input);
      if (fault) {
        const last = decimalText(this.state.query.tones[fault.tone][fault.field]);
        input.setAttribute("aria-invalid", "true");
        input.setAttribute("aria-describedby", error.id);
        showText(error, fault.message);
        const hint = document.createElement("span");
        hint.className = "hint";
        hint.textContent = ` Until it is mended, the page keeps its last value, ${last}; Escape brings that back.`;
        error.append(hint);
        error.hidden = false;
        if (input === target) {
          error.scrollIntoView({ block: "nearest" });
        }
      } else {
        input.removeAttribute("aria-invalid");
        input.removeAttribute("aria-describedby");
        error.textContent = "";
        error.hidden = true;
      }
    }
    // Said once for each fault of the field: a key that leaves the fault
    // what it was ("12a" then "12a4", both not a number) changes the echo
    // beside the field, but is not said again over the typing.
    const alert = byId("field-alert");
    const fault = target && this.faultOf(target);
    const kind = fault ? `${target.id}: ${fault.message.replace(/\u2068[^\u2069]*\u2069/g, "")}` : "";
    if (kind === "") {
      alert.textContent = "";
    } else if (kind !== this.saidFault) {
      alert.textContent = byId(`${target.id}-error`).textContent;
    }
    this.saidFault = kind;
    const count = byId("tones").children.length;
    for (const button of document.querySelectorAll("#tones button.remove")) {
      button.disabled = count === 1;
    }
    byId("add-tone").disabled = count >= maxTones;
  }

  // The message is an alert: it is emptied only when it holds one, so that
  // each change does not touch it.
  showMessage(text) {
    if (text !== "" || byId("message").textContent !== "") {
      showText(byId("message"), text);
    }
  }

  // A new state of the tones: computed, then drawn.
  apply(query) {
    this.state.query = query;
    this.computed = this.compute(query);
    this.drawReport();
    this.drawCharts();
    this.showBin(this.state.bin);
  }

  // What the entry point gives for a state: its run, the report shown (the
  // program's own bytes where they are the same), its lines, whether it is
  // the program's report and whether the state is the program's.
  compute(query) {
    const result = this.entry.compute(query);
    // Whether this is the program's report is a matter of its bytes alone.
    const isProgram = sameBytes(result.report, this.program.output);
    const usesProgramValues = !query.exactPi && query.window === programWindow &&
      result.used.length === this.programState.tones.length &&
      result.used.every((tone, i) => tone.frequency === this.programState.tones[i].frequency &&
        tone.amplitude === this.programState.tones[i].amplitude);
    const report = isProgram ? this.program.output : result.report;
    return { result, report, lines: new TextDecoder().decode(report).split("\n"), isProgram, usesProgramValues };
  }

  // The report, where it comes from, whether it is silence, and its hash.
  drawReport() {
    const { report, lines, isProgram, usesProgramValues, result } = this.computed;
    byId("report").textContent = lines.join("\n");
    if (isProgram) {
      byId("report-origin").textContent = usesProgramValues
        ? `The program's own report: spectrum.wasm printed it under a WASI shim (exit status ${this.program.status}). The page's entry point gives the same bytes for these tones.`
        : `The program's own report, byte for byte: held in single precision, these tones give the program's samples. spectrum.wasm printed it under a WASI shim (exit status ${this.program.status}).`;
    } else if (usesProgramValues) {
      byId("report-origin").textContent = "The program's tones, but the page's entry point gives other bytes than spectrum.wasm: this build is faulty.";
    } else {
      const weighted = this.state.query.window === "hann"
        ? ", the samples weighted by the Hann window and each amplitude |X| / 256 (the window's sum / 2) in place of |X| / 512"
        : "";
      byId("report-origin").textContent = `This is no longer the program's fixed report: it is the table that the program's synthesis, fft and report code give for these tones${weighted}, in the same format.`;
    }
    const silent = result.magnitudes.every((m) => m < 0.00005);
    byId("silence").hidden = !silent;
    this.showHash(report);
  }

  async showHash(bytes) {
    const run = ++this.hashRun;
    const hash = await sha256(bytes);
    if (run !== this.hashRun) {
      return;
    }
    byId("sha256").textContent = hash ?? "(not available: this browser computes SHA-256 only for https or 127.0.0.1)";
    byId("sha256-verdict").textContent = hash === null ? ""
      : this.programHash instanceof Error ? `cannot be compared with the program's: ${this.programHash.message}.`
        : hash === this.programHash ? "equals the program's, as report.sha256 gives it."
          : "differs from the program's, as report.sha256 gives it.";
  }

  inDecibels() {
    return this.state.query.scale === "db";
  }

  // Both charts, in the state's scale, and what each says to a screen reader.
  drawCharts() {
    const { result } = this.computed;
    const db = this.inDecibels();
    const values = db
      ? Array.from(result.magnitudes, (m) => (m > 0 ? 20 * Math.log10(m) : null))
      : Array.from(result.magnitudes);
    this.spectrum.axes[1].label = db ? "Amplitude (dB re 1)" : "Amplitude";
    this.spectrumZoom.setData([this.frequencies, values]);
    this.samplesZoom.setData([this.times, result.samples]);
    let peak = 0;
    result.magnitudes.forEach((m, k) => {
      if (m > result.magnitudes[peak]) {
        peak = k;
      }
    });
    byId("spectrum-chart").setAttribute("aria-label",
      `The spectrum: amplitude${db ? " in dB" : ""} against frequency, ${this.frequencies.length} bins from 0 to ${this.frequencies[this.frequencies.length - 1]} Hz; the largest is bin ${peak}, ${reportColumns(this.computed.lines, peak).power} at ${this.frequencies[peak]} Hz`);
    byId("samples-chart").setAttribute("aria-label", `The ${this.entry.count} samples against time, 0 to ${this.times[this.times.length - 1].toFixed(1)} ms${this.state.query.window === "hann" ? ", weighted by the Hann window" : ""}`);
  }

  // Bin k read out, from the report's line: the state's bin from then on.
  showBin(k) {
    const slider = byId("bin");
    if (k == null || k < Number(slider.min) || k > Number(slider.max)) {
      return;
    }
    this.state.bin = k;
    slider.value = String(k);
    const c = reportColumns(this.computed.lines, k);
    const phase = this.computed.result.phases[k];
    let text = `Bin ${c.bin}: ${c.frequency} Hz, Real ${c.real}, Image ${c.image}, Power ${c.power}, phase ${phase.toFixed(2)}°`;
    if (c.power === "0.0000") {
      text += " (the phase of rounding noise: the bin is all but 0)";
    }
    if (this.inDecibels()) {
      const m = this.computed.result.magnitudes[k];
      text += m > 0 ? ` (${(20 * Math.log10(m)).toFixed(1)} dB)` : " (an amplitude of 0 has no dB value)";
    }
    byId("bin-readout").textContent = text;
  }
}

function showScale(scale) {
  for (const radio of document.querySelectorAll('input[name="scale"]')) {
    radio.checked = radio.value === scale;
  }
}

// The slider follows a valid frequency; its step of 0.5 Hz may place a typed
// 1000.3 at 1000.5, so it says the typed value, not its own.
function setSlider(slider, text) {
  slider.value = text;
  slider.setAttribute("aria-valuetext", `${text} Hz`);
}

// Rows of controls for tones given as text.  Before the program has loaded,
// they are drawn, disabled, from the URL, so that nothing moves once it has.
function showRows(entries) {
  const rows = entries.map((entry, i) => {
    const n = i + 1;
    const row = document.createElement("div");
    row.className = "tone";
    row.setAttribute("role", "group");
    row.setAttribute("aria-labelledby", `tone-name-${n}`);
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
      input.dataset.index = String(i);
      input.dataset.field = kind;
      input.value = value;
      const wrapper = document.createElement("span");
      wrapper.className = "field";
      wrapper.append(label, input);
      const error = document.createElement("span");
      error.className = "field-error";
      error.id = `${kind}-${n}-error`;
      error.hidden = true;
      return [wrapper, error];
    };
    const slider = document.createElement("input");
    slider.type = "range";
    slider.min = "0";
    slider.max = String(highestFrequency);
    slider.step = "0.5";
    slider.id = `slider-${n}`;
    slider.dataset.index = String(i);
    slider.className = "slider";
    setSlider(slider, entry.frequency);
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
    name.id = `tone-name-${n}`;
    name.textContent = `Tone ${n}`;
    row.append(name, ...field("frequency", "Frequency (Hz)", entry.frequency), slider,
      ...field("amplitude", "Amplitude", entry.amplitude), remove);
    return row;
  });
  byId("tones").replaceChildren(...rows);
  byId("add-tone").disabled = entries.length >= maxTones;
}

// What the URL shows before the program has loaded, drawn before the first
// paint: its message, or its own tones' rows, disabled.  The program's tones
// come from the program; until then the stylesheet keeps their room.
function showQueryEarly(search) {
  const read = readQuery(search, [{ frequency: 0, amplitude: 0 }]);
  if (read.message) {
    showText(byId("message"), `${read.message} The page shows the program's tones instead.`);
  } else {
    showScale(read.state.scale);
    if (new URLSearchParams(search).has("tones")) {
      showRows(toneTexts(read.state.tones));
    }
  }
}

function nextTask() {
  return new Promise((resolve) => {
    setTimeout(resolve, 0);
  });
}

async function start() {
  showQueryEarly(location.search);
  await afterFirstPaint();
  const [programModule, entryModule, programHash, shim, chart] = await Promise.all([compile("spectrum.wasm"),
    compile("spectrum-page.wasm"), programReportSha256().catch((error) => error),
    loadWasiShim(), import("uplot")]);
  wasiShim = shim;
  uPlot = chart.default;
  // Each step a task of its own, so that none keeps the page from
  // answering for long.
  const program = await runProgram(programModule);
  if (program.status !== 0) {
    throw new Error(`spectrum.wasm exited with status ${program.status}: ${program.errors}`);
  }
  await nextTask();
  const entry = await openEntryPoint(entryModule);
  const page = new Page(entry, program, programHash);
  await nextTask();
  const read = readQuery(location.search, entry.programTones);
  page.setState(read.state ?? page.programState, read.message ? `${read.message} The page shows the program's tones instead.` : "");
  // Every control is disabled until the program has run: a choice made
  // before would do nothing, or be lost to the URL's state.
  for (const control of document.querySelectorAll("fieldset[disabled], [data-until-ready]")) {
    control.disabled = false;
  }
  document.body.dataset.ready = "true";
}

startPage(start, "message", ["report-origin"]);
