// The own-signal page: a WAV file opened in the page, or the microphone,
// analysed by spectrum-lab's own C++ compiled to WebAssembly (own.wasm).  A
// file is read by own_worker.js, slice by slice, and never leaves the page;
// live frames go through a second instance of own.wasm on this thread.
// Nothing here computes a spectrum: the script draws what the C++ gives.
//
// The settings live in the query, ?window=hann&scale=amplitude&segment=4096
// &overlap=2048&channel=1, each as spectrum-lab's option of the same name
// takes it (segment=0: one spectrum of all the samples, and no overlap).
// The file is never in the URL.  readQuery() reads and checks the query,
// writeQuery() writes a state back in its one form.
import {
  afterFirstPaint, bidiControl, byId, compile, echoed, HistoryRun, openReactor, quoted,
  readDecimal, readParameters, showText, startPage,
} from "./kit.js";

// In the order of the C++ Window and Scale enums: a setting's index is the
// number own_analyse and own_live take.
export const windows = ["rect", "hann", "hamming", "blackman", "flattop"];
export const scales = ["amplitude", "power", "psd"];

// The segment lengths that the page offers: the powers of two from
// shortestSegment to longestSegment.  own.wasm exports its own, and the page
// refuses to start where the two disagree; they are written here too so that
// the URL is read before the WebAssembly has loaded.
export const shortestSegment = 16;
export const longestSegment = 262144;
export const highestChannel = 65535;

export const defaults = { window: "hann", scale: "amplitude", segment: 4096, overlap: 2048, channel: 1 };
const names = ["window", "scale", "segment", "overlap", "channel"];

export function segmentChoices() {
  const choices = [0];
  for (let n = shortestSegment; n <= longestSegment; n *= 2) {
    choices.push(n);
  }
  return choices;
}

// A whole number from text, from lowest to highest: {value} or {message}.
function readWhole(what, text, lowest, highest) {
  if (bidiControl.test(text)) {
    return { message: `The ${what} holds a control character that reorders text: write digits only.` };
  }
  const read = readDecimal(text);
  if (read.fault === "empty") {
    return { message: `The ${what} is empty.` };
  }
  if (read.fault || !Number.isInteger(read.value)) {
    return { message: `The ${what} ${quoted(text)} is not a whole number.` };
  }
  if (read.value < lowest || read.value > highest) {
    return { message: `The ${what} ${echoed(text)} is outside ${lowest} to ${highest}.` };
  }
  return { value: read.value };
}

// One setting, as typed, chosen or read from the URL, given the segment that
// an overlap belongs to: {value} or {message}.
export function checkSetting(name, text, segment = defaults.segment) {
  if (name === "window" || name === "scale") {
    const allowed = name === "window" ? windows : scales;
    return allowed.includes(text) ? { value: text }
      : { message: `The ${name} ${quoted(text)} is not one of ${allowed.join(", ")}.` };
  }
  if (name === "segment") {
    const choices = segmentChoices();
    const read = readWhole("segment", text, 0, longestSegment);
    if (read.message) {
      return read;
    }
    return choices.includes(read.value) ? read
      : { message: `The segment ${echoed(text)} is not 0 (one spectrum) or a power of two from ${shortestSegment} to ${longestSegment}.` };
  }
  if (name === "overlap") {
    if (segment === 0) {
      return { message: "An overlap needs segments: with segment 0 (one spectrum) there is none." };
    }
    return readWhole("overlap", text, 0, segment - 1);
  }
  return readWhole("channel", text, 1, highestChannel);
}

// The overlap after the segment changes: half the new segment where the old
// overlap was half the old one (the default) or does not fit the new one,
// else the old one; none for one spectrum.
export function overlapFor(segment, old) {
  if (segment === 0) {
    return 0;
  }
  if (old.segment === 0 || old.overlap === old.segment / 2 || old.overlap >= segment) {
    return segment / 2;
  }
  return old.overlap;
}

export function sameSettings(one, other) {
  return names.every((name) => one[name] === other[name]);
}

export function writeQuery(settings) {
  const overlap = settings.segment === 0 ? "" : `&overlap=${settings.overlap}`;
  return `?window=${settings.window}&scale=${settings.scale}&segment=${settings.segment}${overlap}&channel=${settings.channel}`;
}

// Reads and checks a query (location.search).  A missing parameter takes its
// default, as does one at fault.  Returns {settings, query, faults}, the
// query written back in its one form and faults [{field, message}] naming
// each refused parameter; or {message} where the query as a whole is refused.
export function readQuery(search) {
  const { parameters, message } = readParameters(search, names, `only ${names.join(", ")}`);
  if (message) {
    return { message };
  }
  const settings = { ...defaults };
  const faults = [];
  for (const name of ["window", "scale", "segment", "channel"]) {
    if (parameters.has(name)) {
      const checked = checkSetting(name, parameters.get(name));
      if (checked.message) {
        faults.push({ field: name, message: checked.message });
      } else {
        settings[name] = checked.value;
      }
    }
  }
  settings.overlap = settings.segment === 0 ? 0 : settings.segment / 2;
  if (parameters.has("overlap")) {
    const checked = checkSetting("overlap", parameters.get("overlap"), settings.segment);
    if (checked.message) {
      faults.push({ field: "overlap", message: checked.message });
    } else {
      settings.overlap = checked.value;
    }
  }
  return { settings, query: writeQuery(settings), faults };
}

// The settings as own_analyse and own_live take them.
export function wasmSettings(settings) {
  return { ...settings, windowIndex: windows.indexOf(settings.window), scaleIndex: scales.indexOf(settings.scale) };
}

// A file's name as the page shows it, isolated: echoed() writes each
// invisible character, the bidi controls among them, as its code point.
export function shownName(name) {
  return echoed(name);
}

// A file's name as the C++ writes it in its messages: the same characters
// named, no isolates, at most 200 UTF-16 units (own_name() holds 256 bytes
// with its NUL; what is cut is said with "…").
export function messageName(name) {
  const plain = shownName(name.length > 200 ? name.slice(0, 200) : name).replace(/[\u2068\u2069]/g, "");
  const encoder = new TextEncoder();
  let cut = plain;
  while (encoder.encode(cut).length > 250) {
    cut = Array.from(cut).slice(0, -1).join("");
  }
  return cut === plain ? plain : `${cut}…`;
}

// The downloads' names: the file's stem, with what a file name may not hold
// replaced by "_", and the view's own ending.
export function downloadName(name, layout) {
  const stem = name.replace(/\.[^.]*$/, "").replace(/[\p{Cc}\p{Cf}/\\:*?"<>|]/gu, "_").slice(0, 100) || "recording";
  return `${stem}-spectrum.${layout === "csv" ? "csv" : "txt"}`;
}

// A name for the shell: in single quotes, each ' written as '\''.
function shellWord(text) {
  return /^[A-Za-z0-9._\-/]+$/.test(text) ? text : `'${text.replace(/'/g, "'\\''")}'`;
}

// The spectrum-lab command that prints what the page's downloads hold.
export function commandLine(settings, name, layout = "report") {
  const words = ["spectrum-lab", "--input", shellWord(name)];
  if (settings.channel !== 1) {
    words.push("--channel", String(settings.channel));
  }
  words.push("--window", settings.window);
  if (settings.segment !== 0) {
    words.push("--segment", String(settings.segment), "--overlap", String(settings.overlap));
  }
  words.push("--scale", settings.scale, "--format", layout);
  return words.join(" ");
}

// Viridis (van der Walt and Smith, matplotlib's default map): a sixth-degree
// polynomial fit of its 256 entries in each of red, green and blue, so the
// page holds no table.  Its lightness rises from end to end, so that its
// levels read in grey and with every common colour-blindness.  t from 0 to 1:
// [r, g, b], 0 to 255.
const viridisFit = [
  [0.2777273272234177, 0.005407344544966578, 0.3340998053353061],
  [0.1050930431085774, 1.404613529898575, 1.384590162594685],
  [-0.3308618287255563, 0.214847559468213, 0.09509516302823659],
  [-4.634230498983486, -5.799100973351585, -19.33244095627987],
  [6.228269936347081, 14.17993336680509, 56.69055260068105],
  [4.776384997670288, -13.74514537774601, -65.35303263337234],
  [-5.435455855934631, 4.645852612178535, 26.3124352495832],
];

export function viridis(t) {
  const x = Math.min(1, Math.max(0, Number.isNaN(t) ? 0 : t));
  return [0, 1, 2].map((c) => {
    let value = 0;
    for (let i = viridisFit.length - 1; i >= 0; i -= 1) {
      value = value * x + viridisFit[i][c];
    }
    return Math.round(255 * Math.min(1, Math.max(0, value)));
  });
}

// Ticks for an axis from low to high: at most about count of them, at 1, 2 or
// 5 times a power of ten.
export function niceTicks(low, high, count = 6) {
  if (!(high > low)) {
    return [low];
  }
  const rough = (high - low) / Math.max(1, count);
  const power = 10 ** Math.floor(Math.log10(rough));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= rough);
  const ticks = [];
  for (let i = Math.ceil(low / step); i * step <= high + step * 1e-9; i += 1) {
    // Rounded, so that 0.30000000000000004 is drawn as 0.3.
    ticks.push(Number((i * step).toPrecision(12)));
  }
  return ticks;
}

// A level in dB from a value of the scale: an amplitude is a root of power.
export function decibels(value, scale) {
  if (!(value > 0)) {
    return -Infinity;
  }
  return (scale === "amplitude" ? 20 : 10) * Math.log10(value);
}

export const scaleNames = {
  amplitude: "Amplitude (dB re 1)",
  power: "Power (dB re 1)",
  psd: "Power spectral density (dB re 1/Hz)",
};

// A number for a reader: six significant digits, no exponent below 1e21
// except for the smallest.
export function shortNumber(value) {
  if (value === 0 || !Number.isFinite(value)) {
    return String(value);
  }
  const magnitude = Math.abs(value);
  return magnitude >= 1e-4 && magnitude < 1e9 ? String(Number(value.toPrecision(6))) : value.toExponential(5);
}

// The spectrogram's text alternative: what it shows, then the strongest
// frequency over time, in at most `parts` spans of equal time, each the
// frequency strongest in most of its columns.
export function spectrogramSummary(spectrogram, parts = 6) {
  const { columns, rows, columnSeconds, rowHz, peakHz, levels } = spectrogram;
  if (columns === 0) {
    return "The spectrogram is empty: the recording is shorter than one segment.";
  }
  let low = Infinity;
  let high = -Infinity;
  for (const level of levels) {
    low = Math.min(low, level);
    high = Math.max(high, level);
  }
  const seconds = columns * columnSeconds;
  const head = `The spectrogram: time across, 0 to ${shortNumber(seconds)} s in ${columns} columns; frequency up, 0 to ${shortNumber(rows * rowHz)} Hz in ${rows} rows; level by colour, from ${low.toFixed(1)} dB (dark) to ${high.toFixed(1)} dB (light).`;
  const spans = [];
  const count = Math.min(parts, columns);
  for (let p = 0; p < count; p += 1) {
    const first = Math.floor((p * columns) / count);
    const last = Math.floor(((p + 1) * columns) / count);
    const votes = new Map();
    for (let c = first; c < last; c += 1) {
      votes.set(peakHz[c], (votes.get(peakHz[c]) ?? 0) + 1);
    }
    let best = peakHz[first];
    for (const [hz, n] of votes) {
      if (n > votes.get(best)) {
        best = hz;
      }
    }
    const from = shortNumber(first * columnSeconds);
    const to = shortNumber(last * columnSeconds);
    if (spans.length && spans[spans.length - 1].hz === best) {
      spans[spans.length - 1].to = to;
    } else {
      spans.push({ from, to, hz: best });
    }
  }
  const strongest = spans.map((s) => `${s.from} to ${s.to} s: ${shortNumber(s.hz)} Hz`).join("; ");
  return `${head} The strongest frequency over time: ${strongest}.`;
}

// The last samples of the microphone: a ring of `size` samples, written in
// the chunks the capture posts, read as the newest `count` in time order.
export class SampleRing {
  constructor(size) {
    this.samples = new Float64Array(size);
    this.written = 0;
  }

  push(chunk) {
    const size = this.samples.length;
    let from = chunk.length > size ? chunk.length - size : 0;
    while (from < chunk.length) {
      const at = this.written % size;
      const n = Math.min(chunk.length - from, size - at);
      this.samples.set(chunk.subarray(from, from + n), at);
      from += n;
      this.written += n;
    }
  }

  // The newest count samples, oldest first, into target; false while fewer
  // than count have come.
  latest(count, target) {
    if (count > this.samples.length || this.written < count) {
      return false;
    }
    const size = this.samples.length;
    const oldest = (this.written - count) % size;
    const first = Math.min(count, size - oldest);
    target.set(this.samples.subarray(oldest, oldest + first), 0);
    if (first < count) {
      target.set(this.samples.subarray(0, count - first), first);
    }
    return true;
  }
}

// Where the microphone cannot start, what the page says: from the error
// getUserMedia threw, or null for a page opened from a file or without
// mediaDevices (error undefined).
export function microphoneMessage(error, protocol = "https:") {
  if (protocol === "file:") {
    return "The microphone needs the page served, not opened as a file: serve its folder (python3 -m http.server -d build-wasm32/web --bind 127.0.0.1) and open http://127.0.0.1:8000/own.html.";
  }
  if (error === undefined) {
    return "This browser gives no microphone to this page: it needs https or 127.0.0.1, and a browser with getUserMedia.";
  }
  if (error?.name === "NotAllowedError" || error?.name === "SecurityError") {
    return "The microphone was refused: allow it for this page in the browser's site settings, then press Start the microphone again.";
  }
  if (error?.name === "NotFoundError" || error?.name === "OverconstrainedError") {
    return "No microphone was found: connect one, then press Start the microphone again.";
  }
  if (error?.name === "NotReadableError") {
    return "The microphone is in use by another program, or the system would not open it.";
  }
  return `The microphone could not start: ${error?.message ?? error}.`;
}

// The points of a live frame: the segment's length, or 4096 for one
// spectrum, within what own_live takes.
export const shortestLive = 256;
export function livePoints(settings, longest = 65536) {
  const points = settings.segment === 0 ? 4096 : settings.segment;
  return Math.min(longest, Math.max(shortestLive, points));
}

// ---------------------------------------------------------------------------
// The page.  Everything below runs in a browser only.

const colours = { line: "#0072b2", axis: "#1a1a1a", grid: "#d9d9d9", cursor: "#d55e00", text: "#1a1a1a" };
const font = '12px system-ui, "DejaVu Sans", sans-serif';
const margin = { left: 74, right: 14, top: 10, bottom: 40 };
const barWidth = 14;
const barRoom = 70;

// A canvas sized to its box in device pixels: its 2D context, drawing in
// CSS pixels, and its width and height.
function fitCanvas(canvas) {
  const ratio = globalThis.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth));
  const height = Math.max(1, Math.round(canvas.clientHeight));
  if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
  }
  const context = canvas.getContext("2d");
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.clearRect(0, 0, width, height);
  context.font = font;
  return { context, width, height };
}

// The plot's box in a canvas of width by height, leaving room on the right
// for a colour bar where bar is set.
function plotBox(width, height, bar = false) {
  const right = margin.right + (bar ? barRoom : 0);
  return { x: margin.left, y: margin.top, w: Math.max(1, width - margin.left - right), h: Math.max(1, height - margin.top - margin.bottom) };
}

// Axes with ticks and their labels, the x range [x0, x1] and y range [y0, y1],
// and grid lines across the box unless it holds an image (grid false).
function drawAxes(context, box, [x0, x1], [y0, y1], xLabel, yLabel, grid = true) {
  context.fillStyle = colours.text;
  context.strokeStyle = grid ? colours.grid : colours.axis;
  context.lineWidth = 1;
  context.textAlign = "center";
  context.textBaseline = "top";
  for (const tick of niceTicks(x0, x1, Math.max(2, Math.floor(box.w / 80)))) {
    const x = box.x + ((tick - x0) / (x1 - x0 || 1)) * box.w;
    context.beginPath();
    context.moveTo(Math.round(x) + 0.5, grid ? box.y : box.y + box.h);
    context.lineTo(Math.round(x) + 0.5, box.y + box.h + 4);
    context.stroke();
    context.fillText(String(tick), x, box.y + box.h + 6);
  }
  context.textAlign = "right";
  context.textBaseline = "middle";
  for (const tick of niceTicks(y0, y1, Math.max(2, Math.floor(box.h / 40)))) {
    const y = box.y + box.h - ((tick - y0) / (y1 - y0 || 1)) * box.h;
    context.beginPath();
    context.moveTo(box.x - 4, Math.round(y) + 0.5);
    context.lineTo(grid ? box.x + box.w : box.x, Math.round(y) + 0.5);
    context.stroke();
    context.fillText(String(tick), box.x - 6, y);
  }
  context.strokeStyle = colours.axis;
  context.strokeRect(box.x + 0.5, box.y + 0.5, box.w, box.h);
  context.textAlign = "center";
  context.textBaseline = "bottom";
  context.fillText(xLabel, box.x + box.w / 2, box.y + box.h + 38);
  context.save();
  context.translate(12, box.y + box.h / 2);
  context.rotate(-Math.PI / 2);
  context.textBaseline = "middle";
  context.fillText(yLabel, 0, 0);
  context.restore();
}

// The dB range shown for levels from low to high: tens of dB, at most span.
function levelRange(low, high, span = 120) {
  const top = Number.isFinite(high) ? Math.ceil(high / 10) * 10 : 0;
  const bottom = Number.isFinite(low) ? Math.max(top - span, Math.floor(low / 10) * 10) : top - span;
  return [bottom === top ? top - 10 : bottom, top];
}

// A colour bar for levels from low to high dB, right of the box.
function drawColourBar(context, box, [low, high]) {
  const x = box.x + box.w + 12;
  for (let i = 0; i < box.h; i += 1) {
    const [r, g, b] = viridis(1 - i / box.h);
    context.fillStyle = `rgb(${r} ${g} ${b})`;
    context.fillRect(x, box.y + i, barWidth, 1);
  }
  context.strokeStyle = colours.axis;
  context.strokeRect(x + 0.5, box.y + 0.5, barWidth, box.h);
  context.fillStyle = colours.text;
  context.textAlign = "left";
  context.textBaseline = "middle";
  for (const tick of niceTicks(low, high, 5)) {
    context.fillText(String(tick), x + barWidth + 4, box.y + box.h - ((tick - low) / (high - low)) * box.h);
  }
  context.save();
  context.translate(x + barWidth + 48, box.y + box.h / 2);
  context.rotate(Math.PI / 2);
  context.textAlign = "center";
  context.fillText("Level (dB)", 0, 0);
  context.restore();
}

function cursorLine(context, box, x) {
  context.strokeStyle = colours.cursor;
  context.lineWidth = 2;
  context.beginPath();
  context.moveTo(x, box.y);
  context.lineTo(x, box.y + box.h);
  context.stroke();
}

// A spectrum in dB: values[0 ... count-1] at k * binHz, the largest of the
// bins under each pixel drawn, so that no peak is lost.
function drawSpectrum(canvas, values, binHz, scale, cursor) {
  const { context, width, height } = fitCanvas(canvas);
  const box = plotBox(width, height);
  const count = values.length;
  const levels = new Float64Array(count);
  let low = Infinity;
  let high = -Infinity;
  for (let k = 0; k < count; k += 1) {
    levels[k] = decibels(values[k], scale);
    if (Number.isFinite(levels[k])) {
      low = Math.min(low, levels[k]);
      high = Math.max(high, levels[k]);
    }
  }
  const [y0, y1] = levelRange(low, high);
  const x1 = Math.max(binHz * (count - 1), binHz);
  drawAxes(context, box, [0, x1], [y0, y1], "Frequency (Hz)", scaleNames[scale]);
  context.save();
  context.beginPath();
  context.rect(box.x, box.y, box.w, box.h);
  context.clip();
  context.strokeStyle = colours.line;
  context.lineWidth = 1.5;
  context.beginPath();
  const columns = Math.min(count, Math.round(box.w));
  for (let p = 0; p < columns; p += 1) {
    const first = Math.floor((p * count) / columns);
    const last = Math.max(first + 1, Math.floor(((p + 1) * count) / columns));
    let level = -Infinity;
    for (let k = first; k < last; k += 1) {
      level = Math.max(level, levels[k]);
    }
    const y = box.y + box.h - ((Math.max(level, y0 - 10) - y0) / (y1 - y0)) * box.h;
    const x = box.x + (columns === 1 ? 0 : (p / (columns - 1)) * box.w);
    if (p === 0) {
      context.moveTo(x, y);
    } else {
      context.lineTo(x, y);
    }
  }
  context.stroke();
  context.restore();
  if (cursor !== null && cursor < count) {
    cursorLine(context, box, box.x + (count === 1 ? 0 : (cursor / (count - 1)) * box.w));
  }
  return box;
}

// Levels in dB (column-major, row 0 the lowest) as an image of columns by
// rows, in viridis over range.
function levelImage(levels, columns, rows, [low, high]) {
  const image = new ImageData(Math.max(1, columns), Math.max(1, rows));
  for (let c = 0; c < columns; c += 1) {
    for (let r = 0; r < rows; r += 1) {
      const [red, green, blue] = viridis((levels[c * rows + r] - low) / (high - low));
      const at = 4 * ((rows - 1 - r) * columns + c);
      image.data[at] = red;
      image.data[at + 1] = green;
      image.data[at + 2] = blue;
      image.data[at + 3] = 255;
    }
  }
  return image;
}

function drawImageIn(context, box, source) {
  context.imageSmoothingEnabled = false;
  context.drawImage(source, box.x, box.y, box.w, box.h);
}

function samplesBounds(envelope) {
  let low = Infinity;
  let high = -Infinity;
  for (let i = 0; i < envelope.min.length; i += 1) {
    low = Math.min(low, envelope.min[i]);
    high = Math.max(high, envelope.max[i]);
  }
  if (!Number.isFinite(low)) {
    return [-1, 1];
  }
  const reach = Math.max(Math.abs(low), Math.abs(high)) || 1;
  return [-reach, reach];
}

function drawSamples(canvas, envelope, cursor) {
  const { context, width, height } = fitCanvas(canvas);
  const box = plotBox(width, height);
  const count = envelope.min.length;
  const [y0, y1] = samplesBounds(envelope);
  drawAxes(context, box, [0, Math.max(count * envelope.bucketSeconds, 1e-9)], [y0, y1], "Time (s)", "Sample value");
  context.fillStyle = colours.line;
  const y = (value) => box.y + box.h - ((value - y0) / (y1 - y0)) * box.h;
  // The buckets under each pixel merged: a bar from their least to their
  // greatest sample.
  const columns = Math.min(count, Math.round(box.w));
  for (let p = 0; p < columns; p += 1) {
    const first = Math.floor((p * count) / columns);
    const last = Math.max(first + 1, Math.floor(((p + 1) * count) / columns));
    let low = Infinity;
    let high = -Infinity;
    for (let i = first; i < last; i += 1) {
      low = Math.min(low, envelope.min[i]);
      high = Math.max(high, envelope.max[i]);
    }
    const top = y(high);
    context.fillRect(box.x + (p / columns) * box.w, top, Math.max(1, box.w / columns), Math.max(1, y(low) - top));
  }
  if (cursor !== null && cursor < count) {
    cursorLine(context, box, box.x + ((cursor + 0.5) / count) * box.w);
  }
  return box;
}

class OwnPage {
  constructor(live) {
    // The main thread's own.wasm, for live frames.
    this.live = live;
    // The page's state: the settings (the URL's), the file shown and its
    // result, the fields at fault, the cursor, and the microphone.
    this.state = {
      settings: { ...defaults },
      faults: [],
      file: null,
      result: null,
      // The cursor is drawn once the pointer or a key has moved it.
      cursor: { view: "spectrum", index: 0, row: 0, moved: false },
      live: { on: false, paused: false },
    };
    this.history = new HistoryRun();
    this.worker = new Worker("own_worker.js", { type: "module" });
    this.requests = new Map();
    this.nextId = 1;
    this.running = false;
    // The file whose pass is to come, and the one being read.
    this.waiting = null;
    this.passing = null;
    this.worker.addEventListener("message", (event) => this.answered(event.data));
    this.worker.addEventListener("error", (event) => {
      for (const { reject } of this.requests.values()) {
        reject(new Error(`the page's worker failed: ${event.message ?? "it could not start"}`));
      }
      this.requests.clear();
    });
    this.boxes = {};
    this.listen();
    new ResizeObserver(() => this.draw()).observe(byId("views"));
  }

  // A request to the worker, answered by the message of the same id.
  ask(message) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.requests.set(id, { resolve, reject });
      this.worker.postMessage({ ...message, id });
    });
  }

  answered(message) {
    if (message.type === "progress") {
      byId("file-status").textContent = `Analysing the recording… ${Math.floor(100 * message.fraction)} % read.`;
      return;
    }
    const request = this.requests.get(message.id);
    if (request) {
      this.requests.delete(message.id);
      request.resolve(message);
    }
  }

  listen() {
    const file = byId("file");
    file.addEventListener("change", () => {
      if (file.files.length) {
        this.open(file.files[0]);
      }
    });
    // A file dropped beside the drop zone would replace the page with it.
    for (const type of ["dragover", "drop"]) {
      addEventListener(type, (event) => event.preventDefault());
    }
    const drop = byId("drop");
    drop.addEventListener("dragover", (event) => {
      event.preventDefault();
      drop.classList.add("over");
    });
    drop.addEventListener("dragleave", () => drop.classList.remove("over"));
    drop.addEventListener("drop", (event) => {
      event.preventDefault();
      drop.classList.remove("over");
      const files = event.dataTransfer?.files;
      // A folder comes as a File of its own, which reads as nothing or fails.
      const folder = event.dataTransfer?.items?.[0]?.webkitGetAsEntry?.();
      if (files?.length === 1 && folder?.isDirectory) {
        this.fileMessage(`${shownName(folder.name)} is a folder: drop one WAV file, or choose one.`);
      } else if (files?.length === 1) {
        this.open(files[0]);
      } else {
        this.fileMessage(files?.length ? "Drop one file at a time." : "What was dropped is not a file.");
      }
    });
    for (const name of ["window", "scale", "segment"]) {
      byId(name).addEventListener("change", () => this.choose(name, byId(name).value));
    }
    for (const name of ["overlap", "channel"]) {
      const field = byId(name);
      field.addEventListener("input", () => this.typed(name, field, false));
      field.addEventListener("change", () => this.typed(name, field, true));
      field.addEventListener("blur", () => this.history.end(field));
    }
    byId("settings").addEventListener("submit", (event) => event.preventDefault());
    addEventListener("popstate", () => this.restore());
    byId("download-report").addEventListener("click", () => this.download("report"));
    byId("download-csv").addEventListener("click", () => this.download("csv"));
    for (const view of ["spectrum", "spectrogram", "samples"]) {
      const canvas = byId(view);
      canvas.addEventListener("keydown", (event) => this.key(view, event));
      canvas.addEventListener("pointermove", (event) => this.point(view, event));
      canvas.addEventListener("pointerdown", (event) => this.point(view, event));
      canvas.addEventListener("focus", () => this.moveCursor(view, this.state.cursor.view === view ? this.state.cursor : { index: 0, row: 0 }));
    }
    byId("mic-start").addEventListener("click", () => this.startLive());
    byId("mic-stop").addEventListener("click", () => this.stopLive());
    byId("mic-pause").addEventListener("click", () => this.pauseLive());
  }

  // The settings of the URL, on load and on Back: controls, messages and
  // views drawn from them, the file analysed again with them.
  restore(search = location.search) {
    // A query refused as a whole (a parameter the page does not have, one
    // given twice) is said at the top, as the other pages say theirs.
    const read = readQuery(search);
    showText(byId("message"), read.message ? queryRefused(read.message) : "");
    this.state.settings = read.settings ?? { ...defaults };
    this.state.faults = read.faults ?? [];
    this.history.replace(writeQuery(this.state.settings));
    this.showSettings();
    this.reanalyse();
  }

  showSettings() {
    const { settings, faults } = this.state;
    byId("window").value = settings.window;
    byId("scale").value = settings.scale;
    byId("segment").value = String(settings.segment);
    const overlap = byId("overlap");
    overlap.disabled = settings.segment === 0;
    overlap.max = String(Math.max(0, settings.segment - 1));
    // The field being typed in keeps its text as typed.
    if (document.activeElement !== overlap) {
      overlap.value = settings.segment === 0 ? "" : String(settings.overlap);
    }
    if (document.activeElement !== byId("channel")) {
      byId("channel").value = String(settings.channel);
    }
    for (const name of names) {
      this.fieldMessage(name, faults.find((f) => f.field === name)?.message ?? "");
    }
    this.showCommand();
  }

  fieldMessage(name, message) {
    const field = byId(name);
    const element = byId(`${name}-message`);
    if (message) {
      field.setAttribute("aria-invalid", "true");
      showText(element, message);
    } else {
      field.removeAttribute("aria-invalid");
      element.textContent = "";
    }
  }

  // A choice of a select: a history entry of its own.
  choose(name, text) {
    this.history.end();
    const old = this.state.settings;
    const checked = checkSetting(name, text);
    if (checked.message) {
      this.fieldMessage(name, checked.message);
      return;
    }
    const settings = { ...old, [name]: checked.value };
    if (name === "segment") {
      settings.overlap = overlapFor(settings.segment, old);
    }
    this.state.faults = this.state.faults.filter((f) => f.field !== name && (name !== "segment" || f.field !== "overlap"));
    this.change(settings, null);
  }

  // Typing in a number field: checked at each key, with its message beside
  // it; a valid value is taken, its run of keys sharing one history entry.
  typed(name, field, committed) {
    const checked = checkSetting(name, field.value, this.state.settings.segment);
    this.state.faults = this.state.faults.filter((f) => f.field !== name);
    if (checked.message) {
      this.state.faults.push({ field: name, message: checked.message });
      this.fieldMessage(name, checked.message);
      return;
    }
    this.fieldMessage(name, "");
    const settings = { ...this.state.settings, [name]: checked.value };
    this.change(settings, committed ? null : field);
  }

  change(settings, control) {
    if (sameSettings(settings, this.state.settings)) {
      if (control === null) {
        this.history.end();
      }
      return;
    }
    this.state.settings = settings;
    if (byId("message").textContent !== "") {
      byId("message").textContent = "";
    }
    this.history.write(writeQuery(settings), control);
    if (control === null) {
      this.history.end();
    }
    this.showSettings();
    if (this.state.live.on) {
      this.restartLive();
    }
    this.reanalyse();
  }

  showCommand() {
    const name = this.state.file ? messageName(this.state.file.name) : "FILE";
    byId("command").textContent = commandLine(this.state.settings, name);
  }

  fileMessage(text) {
    showText(byId("file-message"), text);
  }

  open(file) {
    this.analyse(file);
  }

  // The newest file chosen, with the settings as they are now: the one
  // waiting, else the one being read, else the one shown.
  reanalyse() {
    const file = this.waiting ?? this.passing ?? this.state.file;
    if (file) {
      this.analyse(file);
    }
  }

  // The file analysed with the settings.  One pass at a time: what is
  // chosen during a pass (a file, a setting) waits for its end, and only the
  // last of it is analysed then, so that a long recording is not read again
  // for each step of a setting.  A pass overtaken by a newer choice is not
  // shown: its file or its settings are no longer the page's.
  async analyse(file) {
    document.body.dataset.ownState = "working";
    byId("file-status").textContent = "Analysing the recording…";
    this.waiting = file;
    if (this.running) {
      return;
    }
    this.running = true;
    let outcome = "ready";
    let refused = false;
    while (this.waiting) {
      const next = this.waiting;
      this.waiting = null;
      this.passing = next;
      const settings = this.state.settings;
      let answer;
      try {
        answer = await this.ask({ type: "analyse", file: next, name: messageName(next.name), settings });
      } catch (error) {
        answer = { type: "error", message: error.message };
      }
      this.passing = null;
      if (this.waiting) {
        continue;
      }
      outcome = this.show(next, settings, answer, refused);
      // A refused file leaves the last good one shown; where the settings
      // changed while it was read, that one is analysed again with them,
      // and the refusal's message stays.
      const shown = this.state.result;
      if (outcome === "error" && shown && this.state.file !== next && !sameSettings(shown.settings, settings)) {
        this.waiting = this.state.file;
        refused = true;
      }
    }
    this.running = false;
    byId("file-status").textContent = outcome === "ready" && !refused ? `Analysed in ${Math.round(this.elapsedMs)} ms.` : "";
    document.body.dataset.ownState = refused ? "error" : outcome;
  }

  // A pass's answer: shown, with the file the page's from then on, if it
  // succeeded; else its message at the file control, and the page keeps
  // what it showed.  Returns the page's state, "ready" or "error".
  show(file, settings, answer, keepMessage = false) {
    if (answer.type === "error") {
      this.fileMessage(answer.message);
      return "error";
    }
    if (!keepMessage) {
      this.fileMessage("");
    }
    this.state.file = file;
    this.state.result = { ...answer, settings };
    showText(byId("file-name"), shownName(file.name));
    byId("file-facts").textContent = `${answer.rate} Hz, ${answer.channels} channel${answer.channels === 1 ? "" : "s"}, ${answer.samples} samples (${shortNumber(answer.samples / answer.rate)} s) in channel ${settings.channel}.`;
    this.elapsedMs = answer.elapsedMs;
    for (const id of ["download-report", "download-csv"]) {
      byId(id).disabled = false;
    }
    this.showCommand();
    window.ownLastResult = { values: answer.values, binHz: answer.binHz, rate: answer.rate, samples: answer.samples, text: answer.text };
    byId("spectrogram-text").textContent = spectrogramSummary(answer.spectrogram);
    this.describeViews(answer.values, answer.binHz, settings.scale, "The spectrum");
    const seconds = shortNumber(answer.samples / answer.rate);
    const [low, high] = samplesBounds(answer.envelope);
    byId("samples").setAttribute("aria-label", `The samples of channel ${settings.channel} in time, 0 to ${seconds} s, within ${shortNumber(low)} to ${shortNumber(high)}`);
    this.state.cursor.index = Math.min(this.state.cursor.index, answer.values.length - 1);
    if (!this.state.live.on) {
      this.draw();
    }
    return "ready";
  }

  // The spectrum's name for a screen reader: what it shows and its
  // strongest bin.
  describeViews(values, binHz, scale, what) {
    let peak = 0;
    for (let k = 1; k < values.length; k += 1) {
      if (values[k] > values[peak]) {
        peak = k;
      }
    }
    byId("spectrum").setAttribute("aria-label", `${what}: ${scaleNames[scale]} against frequency, 0 to ${shortNumber((values.length - 1) * binHz)} Hz in ${values.length} bins; the strongest is bin ${peak}, ${shortNumber(peak * binHz)} Hz, at ${decibels(values[peak], scale).toFixed(1)} dB`);
  }

  // The report or the CSV of the file shown, as spectrum-lab prints it.
  async downloadText(layout) {
    const { file, result } = this.state;
    if (!file) {
      throw new Error("no file is open");
    }
    if (layout === "csv" && result.layout === "csv") {
      return result.text;
    }
    const answer = await this.ask({ type: "text", file, name: messageName(file.name), settings: result.settings, layout });
    if (answer.type === "error") {
      throw new Error(answer.message);
    }
    return answer.text;
  }

  // A download made in the page.  The button stays enabled (disabled, it
  // would drop the focus); a second press while one is made does nothing.
  async download(layout) {
    if (this.downloading) {
      return;
    }
    this.downloading = true;
    try {
      const text = await this.downloadText(layout);
      const url = URL.createObjectURL(new Blob([text], { type: layout === "csv" ? "text/csv" : "text/plain" }));
      const link = document.createElement("a");
      link.href = url;
      link.download = downloadName(this.state.file.name, layout);
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(url), 10000);
    } catch (error) {
      this.fileMessage(`The download could not be made: ${error.message}`);
    } finally {
      this.downloading = false;
    }
  }

  // The views of the file's result, with the cursor where it is.
  draw() {
    if (this.state.live.on) {
      this.drawLive();
      return;
    }
    const result = this.state.result;
    if (!result) {
      return;
    }
    const cursor = this.state.cursor.moved ? this.state.cursor : { view: null };
    this.boxes.spectrum = drawSpectrum(byId("spectrum"), result.values, result.binHz, result.settings.scale,
      cursor.view === "spectrum" ? cursor.index : null);
    this.drawSpectrogram(result.spectrogram, cursor.view === "spectrogram" ? cursor : null);
    this.boxes.samples = drawSamples(byId("samples"), result.envelope, cursor.view === "samples" ? cursor.index : null);
  }

  drawSpectrogram(spectrogram, cursor) {
    const { context, width, height } = fitCanvas(byId("spectrogram"));
    const box = plotBox(width, height, true);
    this.boxes.spectrogram = box;
    const { columns, rows, levels, columnSeconds, rowHz } = spectrogram;
    let low = Infinity;
    let high = -Infinity;
    for (const level of levels) {
      if (level > -200) {
        low = Math.min(low, level);
      }
      high = Math.max(high, level);
    }
    const range = levelRange(low, high, 100);
    if (columns > 0) {
      if (this.imageOf !== spectrogram) {
        const image = levelImage(levels, columns, rows, range);
        this.image = new OffscreenCanvas(image.width, image.height);
        this.image.getContext("2d").putImageData(image, 0, 0);
        this.imageOf = spectrogram;
      }
      drawImageIn(context, box, this.image);
    }
    drawAxes(context, box, [0, Math.max(columns * columnSeconds, 1e-9)], [0, rows * rowHz], "Time (s)", "Frequency (Hz)", false);
    drawColourBar(context, box, range);
    if (cursor && columns > 0) {
      const x = box.x + ((cursor.index + 0.5) / columns) * box.w;
      const y = box.y + box.h - ((cursor.row + 0.5) / rows) * box.h;
      context.strokeStyle = "#fff";
      context.lineWidth = 3;
      context.strokeRect(x - 6, y - 6, 12, 12);
      context.strokeStyle = "#000";
      context.lineWidth = 1;
      context.strokeRect(x - 6, y - 6, 12, 12);
    }
  }

  // How many positions a view's cursor has across, and up.
  extent(view) {
    if (this.state.live.on) {
      return view === "spectrum" && this.liveValues ? { across: this.liveValues.length, up: 1 } : { across: 0, up: 0 };
    }
    const result = this.state.result;
    if (!result) {
      return { across: 0, up: 0 };
    }
    if (view === "spectrum") {
      return { across: result.values.length, up: 1 };
    }
    if (view === "spectrogram") {
      return { across: result.spectrogram.columns, up: result.spectrogram.rows };
    }
    return { across: result.envelope.min.length, up: 1 };
  }

  key(view, event) {
    const { across, up } = this.extent(view);
    if (across === 0) {
      return;
    }
    const cursor = this.state.cursor.view === view ? { ...this.state.cursor } : { view, index: 0, row: 0 };
    const page = Math.max(1, Math.round(across / 20));
    const steps = {
      ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowDown: [0, -1], ArrowUp: [0, 1],
      PageDown: [-page, 0], PageUp: [page, 0], Home: [-across, 0], End: [across, 0],
    };
    const step = steps[event.key];
    if (!step) {
      return;
    }
    event.preventDefault();
    cursor.index = Math.min(across - 1, Math.max(0, cursor.index + step[0]));
    cursor.row = Math.min(up - 1, Math.max(0, cursor.row + step[1]));
    this.moveCursor(view, cursor);
  }

  point(view, event) {
    const box = this.boxes[view];
    const { across, up } = this.extent(view);
    if (!box || across === 0) {
      return;
    }
    const bounds = event.currentTarget.getBoundingClientRect();
    const x = (event.clientX - bounds.left - box.x) / box.w;
    const y = 1 - (event.clientY - bounds.top - box.y) / box.h;
    if (x < 0 || x > 1 || y < 0 || y > 1) {
      return;
    }
    const index = view === "spectrum" ? Math.round(x * (across - 1)) : Math.min(across - 1, Math.floor(x * across));
    this.moveCursor(view, { index, row: Math.min(up - 1, Math.floor(y * up)) });
  }

  moveCursor(view, { index, row }) {
    const { across, up } = this.extent(view);
    if (across === 0) {
      return;
    }
    this.state.cursor = { view, index: Math.min(across - 1, Math.max(0, index)), row: Math.min(Math.max(0, up - 1), Math.max(0, row)), moved: true };
    byId("cursor").textContent = this.cursorText();
    if (!this.state.live.on) {
      this.draw();
    } else if (this.state.live.paused) {
      this.drawLive();
    }
  }

  // The numbers under the cursor, in the view it is in.
  cursorText() {
    const { view, index, row } = this.state.cursor;
    if (this.state.live.on) {
      const scale = this.state.settings.scale;
      const value = this.liveValues[index];
      return `Live spectrum, bin ${index}: ${shortNumber(index * this.liveBinHz)} Hz, ${scale} ${shortNumber(value)} (${decibels(value, scale).toFixed(1)} dB)`;
    }
    const result = this.state.result;
    if (view === "spectrum") {
      const scale = result.settings.scale;
      const value = result.values[index];
      return `Spectrum, bin ${index}: ${shortNumber(index * result.binHz)} Hz, ${scale} ${shortNumber(value)} (${decibels(value, scale).toFixed(1)} dB)`;
    }
    if (view === "spectrogram") {
      const s = result.spectrogram;
      const level = s.levels[index * s.rows + row];
      return `Spectrogram: ${shortNumber(index * s.columnSeconds)} to ${shortNumber((index + 1) * s.columnSeconds)} s, ${shortNumber(row * s.rowHz)} to ${shortNumber((row + 1) * s.rowHz)} Hz: ${level.toFixed(1)} dB; strongest in this column ${shortNumber(s.peakHz[index])} Hz`;
    }
    const e = result.envelope;
    return `Samples, ${shortNumber(index * e.bucketSeconds)} to ${shortNumber((index + 1) * e.bucketSeconds)} s: from ${shortNumber(e.min[index])} to ${shortNumber(e.max[index])}`;
  }

  // The microphone: its samples from own_capture.js into a ring; each
  // animation frame, the newest points through own_live, then drawn.
  async startLive() {
    const message = byId("mic-message");
    message.textContent = "";
    if (location.protocol === "file:" || !navigator.mediaDevices?.getUserMedia) {
      message.textContent = microphoneMessage(undefined, location.protocol);
      return;
    }
    let stream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false } });
    } catch (error) {
      message.textContent = microphoneMessage(error, location.protocol);
      return;
    }
    let context = null;
    try {
      context = new AudioContext();
      // Started by the button's press; resumed in case the browser held it.
      await context.resume();
      await context.audioWorklet.addModule("own_capture.js");
      const source = context.createMediaStreamSource(stream);
      const node = new AudioWorkletNode(context, "own-capture", { numberOfInputs: 1, numberOfOutputs: 0 });
      this.ring = new SampleRing(this.live.longest);
      node.port.onmessage = (event) => {
        if (!this.state.live.paused) {
          this.ring.push(event.data);
        }
      };
      source.connect(node);
      this.audio = { stream, context, node, source, rate: context.sampleRate };
    } catch (error) {
      for (const track of stream.getTracks()) {
        track.stop();
      }
      context?.close();
      message.textContent = microphoneMessage(error, location.protocol);
      return;
    }
    this.state.live = { on: true, paused: false };
    window.ownLiveStats = { frames: 0, over16ms: 0, lastMs: 0, peakHz: 0 };
    this.restartLive();
    showMicrophoneButtons(true);
    byId("mic-status").textContent = `Listening at ${this.audio.rate} Hz.`;
    byId("spectrum").setAttribute("aria-label", "The live spectrum of the microphone: its strongest frequency is written under the microphone's buttons");
    byId("samples").setAttribute("aria-label", "The microphone's samples of the last frame");
    byId("spectrogram-text").textContent = "The live spectrogram: time across, the newest at the right; frequency up; level by colour, white where nothing has been heard yet. The strongest frequency now is written under the microphone's buttons.";
    const frame = () => {
      if (!this.state.live.on) {
        return;
      }
      this.liveFrame();
      this.animation = requestAnimationFrame(frame);
    };
    this.animation = requestAnimationFrame(frame);
  }

  // A new live view for the settings: the scrolling spectrogram starts again.
  restartLive() {
    this.points = livePoints(this.state.settings, this.live.longest);
    // A spectrogram column each hop of new samples (half a frame, and at
    // least one chunk of the capture's), so that its time axis is true
    // however often frames are drawn.
    this.hop = Math.max(this.points / 2, 1024);
    this.liveValues = null;
    this.liveImage = null;
    this.sinceColumn = 0;
    this.lastWritten = this.ring.written;
  }

  // An animation frame: the newest points analysed and drawn, where new
  // samples have come since the last.
  liveFrame() {
    const fresh = this.ring.written - this.lastWritten;
    if (this.state.live.paused || fresh === 0 || !this.ring.latest(this.points, this.live.samples())) {
      return;
    }
    this.lastWritten = this.ring.written;
    this.sinceColumn += fresh;
    const started = performance.now();
    const { windowIndex, scaleIndex, scale } = wasmSettings(this.state.settings);
    const count = this.live.own_live(this.points, windowIndex, scaleIndex, Math.round(this.audio.rate));
    if (count < 0) {
      byId("mic-message").textContent = "The live frame was refused by the analysis.";
      this.stopLive();
      return;
    }
    this.liveValues = this.live.values(count);
    this.liveBinHz = this.live.own_bin_hz();
    const columns = Math.floor(this.sinceColumn / this.hop);
    this.sinceColumn -= columns * this.hop;
    this.addLiveColumns(this.liveValues, scale, columns);
    this.drawLive();
    const spent = performance.now() - started;
    const stats = window.ownLiveStats;
    stats.frames += 1;
    stats.lastMs = spent;
    // Over one frame at 60 Hz: a frame that the display would miss.
    if (spent > 1000 / 60) {
      stats.over16ms += 1;
    }
    stats.peakHz = this.livePeak * this.liveBinHz;
    if (stats.frames % 15 === 0) {
      byId("mic-peak").textContent = `The strongest frequency now: ${shortNumber(stats.peakHz)} Hz.`;
    }
  }

  // The scrolling spectrogram: count columns of the frame's levels, into an
  // image shifted left by as many; bins merged in power to at most 512 rows.
  addLiveColumns(values, scale, count) {
    const rows = Math.min(512, values.length);
    const columns = 512;
    if (!this.liveImage || this.liveImage.rows !== rows) {
      const canvas = new OffscreenCanvas(columns, rows);
      const context = canvas.getContext("2d");
      // White, which the colour scale never takes: the time before the
      // first column is not drawn as a level that was never heard.
      context.fillStyle = "rgb(255 255 255)";
      context.fillRect(0, 0, columns, rows);
      this.liveImage = { canvas, context, rows, column: new ImageData(1, rows), high: -Infinity };
    }
    const h = this.liveImage;
    let peak = 0;
    const per = values.length / rows;
    const levels = new Float64Array(rows);
    let high = -Infinity;
    for (let r = 0; r < rows; r += 1) {
      let power = 0;
      const first = Math.floor(r * per);
      const last = Math.max(first + 1, Math.floor((r + 1) * per));
      for (let k = first; k < last; k += 1) {
        power += scale === "amplitude" ? values[k] * values[k] : values[k];
        if (values[k] > values[peak]) {
          peak = k;
        }
      }
      levels[r] = 10 * Math.log10(power / (last - first));
      high = Math.max(high, levels[r]);
    }
    this.livePeak = peak;
    // The top of the colour scale follows the loudest level heard, so that
    // a quiet room does not draw black.
    h.high = Math.max(h.high, Math.ceil(high / 10) * 10);
    h.range = [h.high - 100, h.high];
    for (let r = 0; r < rows; r += 1) {
      const [red, green, blue] = viridis((levels[r] - h.range[0]) / 100);
      const at = 4 * (rows - 1 - r);
      h.column.data.set([red, green, blue, 255], at);
    }
    for (let c = 0; c < Math.min(count, columns); c += 1) {
      h.context.drawImage(h.canvas, -1, 0);
      h.context.putImageData(h.column, columns - 1, 0);
    }
    h.seconds = (columns * this.hop) / this.audio.rate;
  }

  drawLive() {
    if (!this.liveValues) {
      return;
    }
    const cursor = this.state.cursor.moved && this.state.cursor.view === "spectrum" ? Math.min(this.state.cursor.index, this.liveValues.length - 1) : null;
    this.boxes.spectrum = drawSpectrum(byId("spectrum"), this.liveValues, this.liveBinHz, this.state.settings.scale, cursor);
    const { context, width, height } = fitCanvas(byId("spectrogram"));
    const box = plotBox(width, height, true);
    this.boxes.spectrogram = box;
    const h = this.liveImage;
    drawImageIn(context, box, h.canvas);
    drawAxes(context, box, [-h.seconds, 0], [0, (this.liveValues.length - 1) * this.liveBinHz], "Time (s; 0 is now)", "Frequency (Hz)", false);
    drawColourBar(context, box, h.range);
    this.boxes.samples = drawSamples(byId("samples"), this.liveEnvelope(), null);
  }

  // The frame's samples as the samples view draws them: the least and the
  // greatest of each of at most 1024 buckets.
  liveEnvelope() {
    const samples = this.live.samples().subarray(0, this.points);
    const buckets = Math.min(1024, this.points);
    const per = this.points / buckets;
    const min = new Float32Array(buckets);
    const max = new Float32Array(buckets);
    for (let b = 0; b < buckets; b += 1) {
      let low = Infinity;
      let high = -Infinity;
      for (let i = Math.floor(b * per); i < Math.floor((b + 1) * per); i += 1) {
        low = Math.min(low, samples[i]);
        high = Math.max(high, samples[i]);
      }
      min[b] = low;
      max[b] = high;
    }
    return { min, max, bucketSeconds: per / this.audio.rate };
  }

  pauseLive() {
    const paused = !this.state.live.paused;
    this.state.live.paused = paused;
    byId("mic-pause").setAttribute("aria-pressed", String(paused));
    byId("mic-status").textContent = paused ? "Paused: the view holds its last frame." : `Listening at ${this.audio.rate} Hz.`;
  }

  stopLive() {
    if (!this.audio) {
      return;
    }
    cancelAnimationFrame(this.animation);
    this.audio.source.disconnect();
    this.audio.node.port.onmessage = null;
    for (const track of this.audio.stream.getTracks()) {
      track.stop();
    }
    this.audio.context.close();
    this.audio = null;
    this.state.live = { on: false, paused: false };
    showMicrophoneButtons(false);
    byId("mic-status").textContent = "The microphone is off.";
    byId("mic-peak").textContent = "";
    const result = this.state.result;
    byId("spectrogram-text").textContent = result ? spectrogramSummary(result.spectrogram) : "Open a file to see its spectrogram.";
    if (result) {
      this.describeViews(result.values, result.binHz, result.settings.scale, "The spectrum");
    }
    this.clearViews();
    this.draw();
  }

  clearViews() {
    for (const view of ["spectrum", "spectrogram", "samples"]) {
      fitCanvas(byId(view));
    }
  }
}

// The microphone's buttons, live or not.  The focus moves with them, so
// that it is not lost with a button that is disabled.
function showMicrophoneButtons(live) {
  const buttons = ["mic-start", "mic-stop", "mic-pause"].map(byId);
  const focused = buttons.find((button) => button === document.activeElement);
  buttons[0].disabled = live;
  buttons[1].disabled = !live;
  buttons[2].disabled = !live;
  buttons[2].setAttribute("aria-pressed", "false");
  if (focused?.disabled) {
    (live ? buttons[1] : buttons[0]).focus();
  }
}

// The main thread's own.wasm for live frames: no files; its exports, and
// views of its memory made afresh at each call, since the memory may grow.
async function openLive(shim) {
  const exports = await openReactor(await compile("own.wasm"), shim);
  const memory = () => exports.memory.buffer;
  const longest = exports.own_longest_live();
  return {
    longest,
    own_live: exports.own_live,
    own_bin_hz: exports.own_bin_hz,
    samples: () => new Float64Array(memory(), exports.own_live_samples(), longest),
    values: (count) => new Float64Array(memory(), exports.own_values(), count).slice(),
    bounds: {
      largestFileBytes: exports.own_largest_file_bytes(),
      mostOneSpectrumSamples: exports.own_most_one_spectrum_samples(),
      longestSegment: exports.own_longest_segment(),
      shortestSegment: exports.own_shortest_segment(),
    },
  };
}

function queryRefused(message) {
  return `${message} The page uses its default settings instead.`;
}

function showSegmentChoices() {
  const select = byId("segment");
  select.replaceChildren(...segmentChoices().map((n) => {
    const option = document.createElement("option");
    option.value = String(n);
    option.textContent = n === 0 ? "0: one spectrum of all the samples" : String(n);
    return option;
  }));
}

function bytesText(bytes) {
  const units = [["GiB", 2 ** 30], ["MiB", 2 ** 20], ["KiB", 2 ** 10]];
  const [unit, size] = units.find(([, s]) => bytes >= s) ?? ["bytes", 1];
  return `${shortNumber(bytes / size)} ${unit}`;
}

async function start() {
  showSegmentChoices();
  // The URL's settings before the first paint; their messages, if any, once
  // the page has started.
  const early = readQuery(location.search);
  const settings = early.settings ?? defaults;
  byId("window").value = settings.window;
  byId("scale").value = settings.scale;
  byId("segment").value = String(settings.segment);
  byId("overlap").value = settings.segment === 0 ? "" : String(settings.overlap);
  byId("overlap").disabled = settings.segment === 0;
  byId("channel").value = String(settings.channel);
  byId("command").textContent = commandLine(settings, "FILE");
  if (early.message) {
    showText(byId("message"), queryRefused(early.message));
  }
  await afterFirstPaint();
  // The WASI shim by its path, as the worker imports it: a worker has no
  // import map, so this page names it one way in both.
  const live = await openLive(await import("./vendor/browser_wasi_shim/dist/index.js"));
  const { bounds } = live;
  if (bounds.longestSegment !== longestSegment || bounds.shortestSegment !== shortestSegment) {
    throw new Error(`own.wasm takes segments of ${bounds.shortestSegment} to ${bounds.longestSegment} samples, the script ${shortestSegment} to ${longestSegment}: the build is faulty`);
  }
  byId("file-bound").textContent = `WAV files up to ${bytesText(bounds.largestFileBytes)}; one spectrum (segment 0) of at most ${bounds.mostOneSpectrumSamples} samples, longer recordings averaged in segments.`;
  const page = new OwnPage(live);
  page.restore();
  window.ownDownloadText = (layout) => page.downloadText(layout);
  for (const control of document.querySelectorAll("[data-until-ready]")) {
    control.disabled = false;
  }
  document.body.dataset.ownReady = "true";
}

startPage(start, "message");
