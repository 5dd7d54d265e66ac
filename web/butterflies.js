// The butterflies page.  butterflies.wasm is the program's fft compiled again
// with its trace hooks on: it makes the preset inputs, runs fft and records
// every butterfly, every exchange and the array after each stage, and prints
// every number shown.  This script reads those records and draws them;
// nothing here computes a butterfly.
//
// The state lives in the query: ?n=8&input=impulse:1&step=2, with the inputs
// impulse:T, constant, alternating, cos:K, sin:K (K a whole number of cycles),
// tone:F (any number of cycles, such as 2.5), or ?n=4&values=1,2-1i,0.5i,0;
// step is the step shown, 0 for the input to log2(n) + 1 for the reordering,
// and a query without one shows all steps.  Every number in it is a plain
// decimal, as text.js's readDecimal reads it.  readQuery() is the one place
// that reads, checks and writes it.
import {
  afterFirstPaint, bidiControl, bidiMessage, byId, compile, decimalDigits, decimalHint, decimalText, echoed, exponentDigits,
  HistoryRun, isolateEnd, isolateStart, loadWasiShim, openReactor, quoted, readDecimal, readParameters, showText, startPage,
  trimSpaces,
} from "./kit.js";

export const sizes = [4, 8, 16, 32];
export const presets = ["impulse", "constant", "alternating", "cos", "sin", "tone"];
// Values typed in keep to this, so that n of them keep to the graph's boxes.
export const largestPart = 100;
export const firstState = { n: 8, kind: "impulse", parameter: 1, step: "all" };
// A part of a value smaller than this times the largest part of its column
// is the rounding of doubles (sin π is 1.2246e-16, not 0): the page shows it
// as 0, and its exact value in the value's label.
export const roundingShare = 1e-12;

// The preset's number in butterflies.cpp.
const presetNumbers = { impulse: 0, constant: 1, alternating: 2, cos: 3, sin: 4, tone: 5 };
const minus = "\u2212";
// A number as the values field and the values parameter write it: digits
// with an optional point and fraction, an exponent too, so that 1e2 is
// refused as written with an exponent rather than as not a number.  Each
// digit belongs to one place in it, so that text which is not a number is
// refused in time linear in its length.
const number = `${decimalDigits}(?:${exponentDigits})?`;
// Text longer than these is refused before it is read, with its length.  A
// double's plain decimal takes at most 327 characters (a minus, "0.", 307
// zeros and 17 digits); a value, two of them.
export const longestNumber = 400;
export const longestValue = 2 * longestNumber;
const onlyReal = new RegExp(`^(-?${number})$`);
const onlyImaginary = new RegExp(`^(-?)(${number})?i$`);
const bothParts = new RegExp(`^(-?${number})([+-])(${number})?i$`);

// The steps for n: 0, the input; 1 to log2(n), the stages; log2(n) + 1, the
// reordering.
export function lastStep(n) {
  return Math.log2(n) + 1;
}

// What a preset's parameter is called, and the range it takes for n.
export function parameterOf(kind, n) {
  if (kind === "impulse") {
    return { name: "t", what: "the time of the impulse", highest: n - 1, whole: true };
  }
  if (kind === "cos" || kind === "sin") {
    return { name: "K", what: "the cycles over the n samples, a bin", highest: n / 2, whole: true };
  }
  if (kind === "tone") {
    return { name: "F", what: "the cycles over the n samples, in bins", highest: n / 2, whole: false };
  }
  return null;
}

// The parameter a preset starts from when it is chosen: a tone between bins
// where n has room for one.
export function startingParameter(kind, n) {
  return { impulse: 1, cos: 2, sin: 2, tone: Math.min(2.5, n / 2 - 0.5) }[kind];
}

// A number from 0 to highest, whole where whole is set: {value} or {message}.
// name is the number's name in the message, what what it is, and where how
// the range depends on n.  U+2212, the minus the page writes, is taken as a
// minus, so that a value copied from the page reads.
function readRanged(text, { name, what, highest, whole }, where) {
  if (text.length > longestNumber) {
    return { message: `${name} is ${text.length} characters long, more than a number takes: give ${what}, from 0 to ${highest}.` };
  }
  const read = readDecimal(text.replaceAll(minus, "-"));
  const shown = trimSpaces(text);
  if (read.fault === "empty") {
    return { message: `${name} is empty: give ${what}, from 0 to ${highest}.` };
  }
  if (read.fault === "exponent") {
    return { message: `${name} ${quoted(shown)} is written with an exponent: ${decimalHint}.` };
  }
  if (read.fault) {
    return { message: `${name} ${quoted(shown)} is not a number: give ${what}, from 0 to ${highest}.` };
  }
  if (read.value < 0 || read.value > highest) {
    return { message: `${name} = ${echoed(shown)} is outside 0 to ${highest}${where}.` };
  }
  if (whole && !Number.isInteger(read.value)) {
    return { message: `${name} ${quoted(shown)} is not a whole number: give ${what}, from 0 to ${highest}.` };
  }
  // -0 is 0: no state holds a negative zero.
  return { value: read.value + 0 };
}

// A preset's parameter from text: {parameter} or {message}.
export function readParameter(kind, text, n) {
  const about = parameterOf(kind, n);
  if (bidiControl.test(text)) {
    return { message: bidiMessage(about.name, text) };
  }
  const read = readRanged(text, about, ` for n = ${n}`);
  return read.message ? read : { parameter: read.value };
}

// One typed value, "1", "-0.5", "2-1i", "0.5i", "i", spaces around it
// ignored: {value: {re, im}} or {fault}.  Each part is a plain decimal.
function readValue(text) {
  const token = trimSpaces(text).replaceAll(minus, "-");
  let parts;
  let match;
  if ((match = onlyReal.exec(token))) {
    parts = [match[1], "0"];
  } else if ((match = onlyImaginary.exec(token))) {
    parts = ["0", `${match[1]}${match[2] ?? "1"}`];
  } else if ((match = bothParts.exec(token))) {
    parts = [match[1], `${match[2] === "-" ? "-" : ""}${match[3] ?? "1"}`];
  } else {
    return { fault: "not a number" };
  }
  const [re, im] = parts.map((part) => readDecimal(part));
  if (re.fault || im.fault) {
    return { fault: re.fault ?? im.fault };
  }
  const within = (x) => Math.abs(x) <= largestPart;
  return within(re.value) && within(im.value) ? { value: { re: re.value, im: im.value } } : { fault: "too large" };
}

// "There is 1 value", "There are 3 values".
function thereAre(count) {
  return count === 1 ? "There is 1 value" : `There are ${count} values`;
}

// Values typed in, for n samples: {values} or {message}.
export function readValues(text, n) {
  if (text.length > n * (longestValue + 1)) {
    return { message: `The values are ${text.length} characters long, more than ${n} values take.` };
  }
  const parts = text.split(",");
  if (/^ *$/.test(text)) {
    return { message: `There are no values: give ${n}, separated by commas.` };
  }
  if (parts.length !== n) {
    return { message: `${thereAre(parts.length)}: n = ${n} takes ${n}.` };
  }
  const values = [];
  for (const [i, part] of parts.entries()) {
    if (part.length > longestValue) {
      return { message: `Value ${i + 1} is ${part.length} characters long, more than a value takes.` };
    }
    const shown = trimSpaces(part);
    if (shown === "") {
      return { message: `Value ${i + 1} is empty.` };
    }
    if (bidiControl.test(part)) {
      return { message: bidiMessage(`Value ${i + 1}`, part) };
    }
    const read = readValue(part);
    if (read.fault === "not a number") {
      return { message: `Value ${i + 1}, ${quoted(shown)}, is not a number: write it as 1, -0.5, 2-1i or 0.5i.` };
    }
    if (read.fault === "exponent") {
      return { message: `Value ${i + 1}, ${quoted(shown)}, is written with an exponent: ${decimalHint}.` };
    }
    if (read.fault) {
      return { message: `Value ${i + 1}, ${echoed(shown)}, has a part outside −${largestPart} to ${largestPart}.` };
    }
    values.push(read.value);
  }
  return { values };
}

// Plain decimal, which the query reads back; -0 kept, as typed values may hold it.
function numberText(x) {
  return Object.is(x, -0) ? "-0" : decimalText(x);
}

// A value as the query and the values field write it: 1, -0.5, 2-1i, 0.5i.
export function valueText({ re, im }) {
  if (im === 0 && !Object.is(im, -0)) {
    return numberText(re);
  }
  const imaginary = `${numberText(Math.abs(im))}i`;
  const negative = im < 0 || Object.is(im, -0);
  if (re === 0 && !Object.is(re, -0)) {
    return `${negative ? "-" : ""}${imaginary}`;
  }
  return `${numberText(re)}${negative ? "-" : "+"}${imaginary}`;
}

// The largest part of a column of values, from which a part is rounding.
export function largestOf(values) {
  return Math.max(0, ...values.flatMap(({ re, im }) => [Math.abs(re), Math.abs(im)]));
}

// A value with each part that is rounding, beside the largest part of its
// column, made 0: {value, rounded}, rounded set where a part was.
export function withoutRounding({ re, im }, largest) {
  const below = (x) => x !== 0 && Math.abs(x) < roundingShare * largest;
  return { value: { re: below(re) ? 0 : re, im: below(im) ? 0 : im }, rounded: below(re) || below(im) };
}

// The values that a column is shown as, rounding made 0, where values of
// one's own start from the input shown: what the page shows is what fft
// then gets, and what the values field and the URL hold.
export function valuesOf(column) {
  const largest = largestOf(column);
  return column.map((value) => withoutRounding(value, largest).value);
}

// The values field's text: each value in the query's form, exactly, so that
// the field reads back as the values it shows, however small a part.
export function valuesText(values) {
  return values.map(valueText).join(", ");
}

export function writeQuery(state) {
  const step = state.step === "all" || state.step === undefined ? "" : `&step=${state.step}`;
  if (state.kind === "values") {
    return `?n=${state.n}&values=${state.values.map((value) => encodeURIComponent(valueText(value))).join(",")}${step}`;
  }
  const parameter = parameterOf(state.kind, state.n) ? `:${decimalText(state.parameter)}` : "";
  return `?n=${state.n}&input=${state.kind}${parameter}${step}`;
}

// Reads and checks a query (location.search).  No query is the first state,
// an impulse at t = 1 for n = 8, all steps shown.  Returns {state, query},
// with the query written back in its one form, or {message}.
export function readQuery(search) {
  const { parameters: seen, message } = readParameters(search, ["n", "input", "values", "step"],
    "only n, input or values, and step");
  if (message) {
    return { message };
  }
  if (seen.has("input") && seen.has("values")) {
    return { message: "The query gives both input and values: give one of them." };
  }
  if (seen.size === 0) {
    return { state: firstState, query: writeQuery(firstState) };
  }
  let n = 8;
  if (seen.has("n")) {
    if (seen.get("n").length > longestNumber) {
      return { message: `n is ${seen.get("n").length} characters long: it must be ${sizes.slice(0, -1).join(", ")} or ${sizes.at(-1)}.` };
    }
    const read = readDecimal(seen.get("n"));
    if (read.fault === "exponent") {
      return { message: `n ${quoted(trimSpaces(seen.get("n")))} is written with an exponent: ${decimalHint}.` };
    }
    if (!sizes.includes(read.value)) {
      return { message: `n is ${quoted(seen.get("n"))}: it must be ${sizes.slice(0, -1).join(", ")} or ${sizes.at(-1)}.` };
    }
    n = read.value;
  } else if (seen.has("values")) {
    // The count of values says the size.
    const sizesText = `${sizes.slice(0, -1).join(", ")} or ${sizes.at(-1)}`;
    if (/^ *$/.test(seen.get("values"))) {
      return { message: `There are no values: give ${sizesText}, separated by commas.` };
    }
    n = seen.get("values").split(",").length;
    if (!sizes.includes(n)) {
      return { message: `${thereAre(n)}: give ${sizesText}, or say n.` };
    }
  }
  let step = "all";
  if (seen.has("step")) {
    const read = readRanged(seen.get("step"), { name: "step", what: "the step to show", highest: lastStep(n), whole: true },
      ` for n = ${n}`);
    if (read.message) {
      return read;
    }
    step = read.value;
  }
  let state;
  if (seen.has("values")) {
    const read = readValues(seen.get("values"), n);
    if (read.message) {
      // A + typed into a link arrives as a space: 1+2i reads as "1 2i".
      const plusAsSpace = search.includes("+") && /\S \S/.test(seen.get("values"));
      return plusAsSpace ? { message: `${read.message} In a link, + reads as a space: write it as %2B, as in 1%2B2i.` } : read;
    }
    state = { n, kind: "values", values: read.values, step };
  } else {
    const [kind, ...rest] = (seen.get("input") ?? "impulse:1").split(":");
    if (!presets.includes(kind)) {
      return { message: `The input ${quoted(kind)} is not one of ${presets.join(", ")}.` };
    }
    const about = parameterOf(kind, n);
    if (!about) {
      if (rest.length) {
        return { message: `The input ${kind} takes no parameter.` };
      }
      state = { n, kind, step };
    } else {
      if (rest.length !== 1) {
        return { message: `The input ${kind} takes one parameter, ${about.name}: ${kind}:${about.name}.` };
      }
      const read = readParameter(kind, rest[0], n);
      if (read.message) {
        return read;
      }
      state = { n, kind, parameter: read.parameter, step };
    }
  }
  return { state, query: writeQuery(state) };
}

// ---- The graph's layout ------------------------------------------------

// The graph's rows for n, which fix its height: values written in boxes of
// two lines up to n = 16, dots at n = 32.
export function graphRows(n) {
  const written = n <= 16;
  // 11 px at n = 16 keeps its six columns within 880 px.
  const fontSize = n === 16 ? 11 : 12;
  const rows = { written, fontSize, top: 52, boxHeight: written ? 2 * fontSize + 8 : 12, rowStep: written ? { 4: 58, 8: 48, 16: 38 }[n] : 18 };
  rows.rowY = (r) => rows.top + rows.boxHeight / 2 + 4 + r * rows.rowStep;
  rows.height = rows.rowY(n - 1) + rows.boxHeight / 2 + 10;
  return rows;
}

// Where every column, row, wire, heading and value of the graph of a run
// goes, for a frame `available` pixels wide: values and twiddles written on
// the graph up to n = 16, on hover or focus at n = 32.  lines(value) is a
// value's text, a line or two, and measure(text, font) its width in pixels;
// family is the font family.  Each value is shown as valuesOf() shows its
// column.  A function of its arguments alone, which the page draws.
export function graphLayout({ n, stageCount, columns, butterflies, exchanges }, { available, family, lines, measure }) {
  const g = { ...graphRows(n), family, indexWidth: 30 };
  const { written, fontSize } = g;
  g.font = `${fontSize}px ${family}`;
  const shown = columns.map(valuesOf);
  if (written) {
    const widest = (values) => Math.max(...values.flatMap((value) => lines(value).map((line) => measure(line, g.font))));
    g.box = Math.ceil(Math.max(40, widest(shown.flat()) + 10));
    g.cross = 26;
    const label = Math.ceil(widest(butterflies.map((butterfly) => butterfly.twiddle)));
    g.stageGap = g.cross + Math.max(label + 10, 40);
    g.reorderGap = 52;
  } else {
    // Room for the headings, "stage 1" and "span 32", between columns.
    g.box = 12;
    g.stageGap = 60;
    g.reorderGap = 60;
  }
  const columnCount = stageCount + 2;
  const needed = g.indexWidth + columnCount * g.box + stageCount * g.stageGap + g.reorderGap + 8;
  // Room to spare widens the gaps, up to twice their least.
  const spare = Math.max(0, Math.max(available, 300) - needed);
  const grow = Math.min(spare / (stageCount * g.stageGap + g.reorderGap), 1);
  g.stageGap = Math.floor(g.stageGap * (1 + grow));
  g.reorderGap = Math.floor(g.reorderGap * (1 + grow));
  if (!written) {
    g.cross = Math.floor(g.stageGap * 0.45);
  }
  g.lefts = [g.indexWidth];
  for (let c = 1; c < columnCount; c += 1) {
    g.lefts.push(g.lefts[c - 1] + g.box + (c === columnCount - 1 ? g.reorderGap : g.stageGap));
  }
  g.width = g.lefts.at(-1) + g.box + 8;

  // The headings: each column's, each stage's and its span, and the indices.
  g.headings = [{ x: g.lefts[0] + g.box / 2, y: 44, text: "input", bold: true },
    { x: g.lefts.at(-1) + g.box / 2, y: 44, text: "bins", bold: true }];
  for (let s = 1; s <= stageCount; s += 1) {
    const span = butterflies.find((butterfly) => butterfly.stage === s).span;
    const centre = g.lefts[s - 1] + g.box + g.stageGap / 2;
    g.headings.push({ x: centre, y: 16, text: `stage ${s}`, bold: true }, { x: centre, y: 32, text: `span ${span}`, bold: false });
  }
  g.headings.push({ x: g.lefts.at(-2) + g.box + g.reorderGap / 2, y: 16, text: "reorder", bold: true });
  g.indices = Array.from({ length: n }, (_, r) => ({ x: g.indexWidth - 8, y: g.rowY(r) + 4, text: String(r) }));

  // Each butterfly's six wires, crossing at xm, and its twiddle's label.
  g.wires = butterflies.map((butterfly) => {
    const { stage, k, p, twiddle } = butterfly;
    const x0 = g.lefts[stage - 1] + g.box;
    const xm = x0 + g.cross;
    const x1 = g.lefts[stage];
    const yk = g.rowY(k);
    const yp = g.rowY(p);
    const wire = (x1a, y1a, x2a, y2a, kind) => ({ x1: x1a, y1: y1a, x2: x2a, y2: y2a, kind });
    const centre = (xm + x1) / 2;
    return {
      butterfly,
      lines: [wire(x0, yk, xm, yk, "sum"), wire(x0, yp, xm, yk, "sum"), wire(xm, yk, x1, yk, "sum"),
        wire(x0, yk, xm, yp, "difference"), wire(x0, yp, xm, yp, "difference subtracted"), wire(xm, yp, x1, yp, "difference")],
      labels: written
        ? lines(twiddle).map((text, i) => ({ x: centre, y: i === 0 ? yp - 4 : yp + fontSize + 2, text }))
        : [],
    };
  });

  // The reordering: index r's wire goes to where the exchanges put it.
  const landing = Array.from({ length: n }, (_, r) => r);
  for (const [i, j] of exchanges) {
    [landing[i], landing[j]] = [landing[j], landing[i]];
  }
  const x0 = g.lefts.at(-2) + g.box;
  const x1 = g.lefts.at(-1);
  g.reorder = landing.map((to, r) => ({ x1: x0, y1: g.rowY(r), x2: x1, y2: g.rowY(to), kind: to === r ? "stay" : "exchange" }));

  // Each value's box and its lines of text, or its dot.
  g.nodes = shown.flatMap((values, column) => values.map((value, row) => {
    const x = g.lefts[column];
    const y = g.rowY(row);
    const node = { column, row, x, y };
    if (written) {
      const texts = lines(value);
      const lineStep = fontSize + 2;
      const first = texts.length === 1 ? y + 4 : y + 4 - lineStep / 2;
      node.texts = texts.map((text, i) => ({ x: x + g.box / 2, y: first + i * lineStep, text }));
    }
    return node;
  }));
  return g;
}

// ---- The entry point ----------------------------------------------------

// butterflies.wasm, a WASI reactor: fft's run on a state, read through typed
// arrays, and its numbers printed as text.
async function openEntryPoint(url) {
  // The WASI shim comes with the WebAssembly, after the first paint, which
  // waits for this script and the kit alone (butterflies.html).
  const [shim, module] = await Promise.all([loadWasiShim(), compile(url)]);
  const exports = await openReactor(module, shim);
  const largest = exports.butterflies_largest_length();
  if (largest !== sizes.at(-1)) {
    throw new Error("butterflies.wasm was built for other sizes than this script");
  }
  const memory = () => exports.memory.buffer;
  const decoder = new TextDecoder();
  const complexAt = (values, i) => ({ re: values[2 * i], im: values[2 * i + 1] });
  return {
    format(x, full) {
      const length = exports.butterflies_format(x, full ? 1 : 0);
      return decoder.decode(new Uint8Array(memory(), exports.butterflies_text(), length));
    },
    run(state) {
      const { n } = state;
      if (state.kind === "values") {
        const input = new Float64Array(memory(), exports.butterflies_input(), 2 * largest);
        state.values.forEach((value, i) => {
          input[2 * i] = value.re;
          input[2 * i + 1] = value.im;
        });
      } else if (exports.butterflies_preset(presetNumbers[state.kind], n, state.parameter ?? 0) !== 0) {
        throw new Error(`butterflies.wasm refused the input ${writeQuery(state)}`);
      }
      const stageCount = exports.butterflies_run(n);
      if (stageCount < 1) {
        throw new Error(`butterflies.wasm could not record the run for n = ${n}`);
      }
      // Views made after the calls: memory that grew has a new buffer.
      const stored = new Float64Array(memory(), exports.butterflies_columns(), 2 * largest * (stageCount + 2));
      const columns = Array.from({ length: stageCount + 2 }, (_, c) =>
        Array.from({ length: n }, (_, i) => complexAt(stored, c * largest + i)));
      const count = exports.butterflies_butterfly_count();
      const places = new Int32Array(memory(), exports.butterflies_places(), 4 * count);
      const twiddles = new Float64Array(memory(), exports.butterflies_twiddles(), 2 * count);
      const written = new Float64Array(memory(), exports.butterflies_written(), 4 * count);
      const butterflies = [];
      let stage = 0;
      for (let b = 0; b < count; b += 1) {
        const [span, j, k, p] = places.subarray(4 * b, 4 * b + 4);
        // A stage is a run of butterflies of one span, in the order fft ran them.
        if (b === 0 || span !== butterflies[b - 1].span) {
          stage += 1;
        }
        butterflies.push({ index: b, stage, span, j, k, p, twiddle: complexAt(twiddles, b),
          sum: complexAt(written, 2 * b), difference: complexAt(written, 2 * b + 1) });
      }
      const pairs = new Int32Array(memory(), exports.butterflies_exchanges(), 2 * exports.butterflies_exchange_count());
      const exchanges = [];
      for (let e = 0; e < pairs.length; e += 2) {
        exchanges.push([pairs[e], pairs[e + 1]]);
      }
      return { n, stageCount, columns, butterflies, exchanges };
    },
  };
}

// ---- The page ----------------------------------------------------------

const svgNamespace = "http://www.w3.org/2000/svg";

function svgElement(name, attributes = {}, parent = null) {
  const element = document.createElementNS(svgNamespace, name);
  for (const [key, value] of Object.entries(attributes)) {
    element.setAttribute(key, String(value));
  }
  parent?.append(element);
  return element;
}

function htmlElement(name, text = null, parent = null) {
  const element = document.createElement(name);
  if (text !== null) {
    element.textContent = text;
  }
  parent?.append(element);
  return element;
}

// A number as %.17g prints it, 1.2246467991473532e-16, with its exponent as
// a power of ten: 1.2246467991473532 × 10⁻¹⁶.
function withPowerOfTen(text) {
  const superscript = { "-": "\u207B", 0: "\u2070", 1: "\u00B9", 2: "\u00B2", 3: "\u00B3", 4: "\u2074", 5: "\u2075", 6: "\u2076", 7: "\u2077", 8: "\u2078", 9: "\u2079" };
  const match = /^(-?[\d.]+)e([+-])(\d+)$/.exec(text);
  if (!match) {
    return text.replace("-", minus);
  }
  const power = `${match[2] === "-" ? "-" : ""}${Number(match[3])}`;
  return `${match[1].replace("-", minus)} × 10${Array.from(power, (c) => superscript[c]).join("")}`;
}

function showKindFields(kind, n) {
  const about = parameterOf(kind, n);
  byId("parameter-row").hidden = !about;
  byId("parameter-message").hidden = !about;
  byId("values-row").hidden = kind !== "values";
  byId("values-message").hidden = kind !== "values";
  if (about) {
    byId("parameter-label").textContent = about.name;
    byId("parameter-hint").textContent = `${about.what[0].toUpperCase()}${about.what.slice(1)}, ${about.whole ? "a whole number " : ""}from 0 to ${about.highest}.`;
  }
}

// Every control drawn from the state, and their messages cleared, but for
// the field being typed in, which keeps its text as typed.
function showControls(state, typing = null) {
  byId("size").value = String(state.n);
  byId("input-kind").value = state.kind;
  if (state.kind === "values" && typing !== "values") {
    byId("values").value = valuesText(state.values);
  } else if (parameterOf(state.kind, state.n) && typing !== "parameter") {
    byId("parameter").value = decimalText(state.parameter);
  }
  showKindFields(state.kind, state.n);
  for (const field of ["size", "parameter", "values"]) {
    showFieldMessage(field, "");
  }
}

// A message at its control, which the control's description names.  A
// field that holds what it refers to is marked invalid; the size, put
// back to the state's, is not.
function showFieldMessage(field, message) {
  const control = byId(field);
  const hint = byId(`${field}-hint`) ? `${field}-hint` : "";
  showText(byId(`${field}-message`), message);
  if (message && field !== "size") {
    control.setAttribute("aria-invalid", "true");
  } else {
    control.removeAttribute("aria-invalid");
  }
  const describedBy = [message ? `${field}-message` : "", hint].filter(Boolean).join(" ");
  if (describedBy) {
    control.setAttribute("aria-describedby", describedBy);
  } else {
    control.removeAttribute("aria-describedby");
  }
}

// The graph's frame holds the height of the graph for n, from the first
// paint, and room below it for a scrollbar, which a graph wider than the
// page brings: what follows the graph stays where it is as the graph is
// drawn, at any width.
const scrollbarRoom = 16;
function reserveGraph(n) {
  byId("graph-frame").style.minHeight = `${graphRows(n).height + scrollbarRoom + 2}px`;
}

// A query's controls and its message, if any, as read on load and on Back
// or Forward: the state's, or the first state's.  Shown on load before fft's
// WebAssembly arrives, so that nothing moves when the graph is drawn.
function showQueryControls(read) {
  const message = read.message ? `${read.message} The page shows an impulse at t = 1 for n = 8 instead.` : "";
  // Written only where it changes: an alert written again is said again.
  if (byId("page-message").textContent !== message.replaceAll(isolateStart, "").replaceAll(isolateEnd, "")) {
    showText(byId("page-message"), message);
  }
  showControls(read.state ?? firstState);
  reserveGraph((read.state ?? firstState).n);
}

class Page {
  constructor(entry) {
    this.entry = entry;
    this.state = null;
    this.selected = null;
    this.focus = { column: 0, row: 0 };
    // Typing into a field is a run of changes that shares a history entry,
    // until the field's value is committed.
    this.history = new HistoryRun();
    this.measure = document.createElement("canvas").getContext("2d");
    this.listen();
  }

  get step() {
    return this.state.step;
  }

  // ---- numbers as text, all printed by butterflies.wasm

  number(x) {
    return this.entry.format(x, false).replace("-", minus);
  }

  // A complex value as one or two lines, as docs/butterflies.svg draws it.
  lines({ re, im }) {
    if (im === 0) {
      return [this.number(re)];
    }
    const imaginary = `${this.number(Math.abs(im))}i`;
    if (re === 0) {
      return [`${im < 0 ? minus : ""}${imaginary}`];
    }
    return [this.number(re), `${im < 0 ? minus : "+"}${imaginary}`];
  }

  text(value) {
    return this.lines(value).join("");
  }

  // The value at a row of a column as the page shows it, rounding made 0:
  // {value, rounded}.
  shownAt(column, row) {
    return withoutRounding(this.result.columns[column][row], this.largest[column]);
  }

  valueAt(column, row) {
    return this.shownAt(column, row).value;
  }

  textAt(column, row) {
    return this.text(this.valueAt(column, row));
  }

  // Where the page's text for a value is not the value: a part that is
  // rounding, shown as 0, or one shown as 0.0000.  Its exact parts, or null.
  exactAt(column, row) {
    const { value, rounded } = this.shownAt(column, row);
    const small = [value.re, value.im].some((x) => x !== 0 && this.number(x).endsWith("0.0000"));
    if (!rounded && !small) {
      return null;
    }
    const { re, im } = this.result.columns[column][row];
    const part = (x) => withPowerOfTen(this.entry.format(x, true));
    return `${part(re)} ${im < 0 || Object.is(im, -0) ? minus : "+"} ${part(Math.abs(im))}i`;
  }

  // ---- controls and state

  listen() {
    byId("size").addEventListener("change", () => this.sizeChosen());
    byId("input-kind").addEventListener("change", () => this.kindChosen());
    for (const id of ["parameter", "values"]) {
      byId(id).addEventListener("input", () => this.fieldTyped(id));
      byId(id).addEventListener("change", () => this.history.end());
    }
    byId("controls").addEventListener("submit", (event) => event.preventDefault());
    byId("previous").addEventListener("click", () => this.stepBy(-1));
    byId("next").addEventListener("click", () => this.stepBy(1));
    byId("show-all").addEventListener("click", () => this.changeStep("all"));
    window.addEventListener("popstate", () => {
      this.history.end();
      this.showQuery(readQuery(location.search));
    });
    new ResizeObserver(() => {
      if (this.result && byId("graph-frame").clientWidth !== this.drawnWidth) {
        this.drawGraph();
      }
    }).observe(byId("graph-frame"));
  }

  // A query as read on load and on Back or Forward: its state, or the first
  // state with the query's message, and the URL written in its one form.
  showQuery(read) {
    const state = read.state ?? firstState;
    showQueryControls(read);
    this.show(state);
    this.history.replace(writeQuery(state));
  }

  // Each control changes the state that the graph shows, and the controls
  // are drawn again from it: a size or an input chosen starts from the
  // graph's state, not from a field that holds a refused value.  A size
  // that the input does not fit is refused at the size, which goes back to
  // the graph's.
  sizeChosen() {
    const n = Number(byId("size").value);
    const { kind, parameter, values, step } = this.state;
    // The step kept as what it shows: the input, the reordering, or a stage,
    // the last of n's where it had more.
    let sameStep = Math.min(step, Math.log2(n));
    if (step === "all" || step === 0) {
      sameStep = step;
    } else if (step === this.lastStep()) {
      sameStep = lastStep(n);
    }
    const state = { ...this.state, n, step: sameStep };
    const about = parameterOf(kind, n);
    if (kind === "values") {
      // The first n values, or zeros after them.
      state.values = Array.from({ length: n }, (_, i) => values[i] ?? { re: 0, im: 0 });
    } else if (about && parameter > about.highest) {
      showControls(this.state);
      showFieldMessage("size", `n = ${n} does not take ${about.name} = ${decimalText(parameter)}, which is outside 0 to ${about.highest} for n = ${n}: give ${about.name} from 0 to ${about.highest} first.`);
      return;
    }
    this.commit(state, "finished");
  }

  kindChosen() {
    const kind = byId("input-kind").value;
    const { n, step } = this.state;
    let state = { n, kind, step };
    if (kind === "values") {
      // The values field starts from the input now shown.
      state = { n, kind, values: valuesOf(this.result.columns[0]), step };
    } else if (parameterOf(kind, n)) {
      state = { n, kind, parameter: startingParameter(kind, n), step };
    }
    this.commit(state, "finished");
  }

  // Typing: a refused value is reported at its field and the graph's state
  // kept; a valid one is shown at once.
  fieldTyped(field) {
    const { n, kind } = this.state;
    const text = byId(field).value;
    const read = field === "values" ? readValues(text, n) : readParameter(kind, text, n);
    if (read.message) {
      showFieldMessage(field, read.message);
      return;
    }
    const state = field === "values" ? { ...this.state, values: read.values } : { ...this.state, parameter: read.parameter };
    this.commit(state, "typing", field);
  }

  // A new state shown and written to the URL.  A finished change (a choice
  // from a list, a step) pushes a history entry; typing pushes one at its
  // first keystroke and replaces it after.  A step alone leaves the
  // controls as they are.
  commit(state, how, typing = null) {
    const query = writeQuery(state);
    byId("page-message").textContent = "";
    if (how !== "step") {
      showControls(state, typing);
    }
    this.show(state);
    if (query === location.search) {
      return;
    }
    this.history.write(query, how === "typing" ? typing : null);
  }

  // The state drawn: fft run again where the input changed, the step alone
  // shown where only it did.
  show(state) {
    const input = (s) => writeQuery({ ...s, step: "all" });
    const sameInput = this.state !== null && input(this.state) === input(state);
    this.state = state;
    if (sameInput) {
      this.showStep();
      return;
    }
    this.compute(state);
    this.selected = null;
    this.drawnStep = undefined;
    this.focus = { column: 0, row: 0 };
    this.draw();
  }

  // fft's run on the state's input, each column's largest part, and the
  // butterfly that wrote each value, by "stage:row".
  compute(state) {
    this.result = this.entry.run(state);
    this.largest = this.result.columns.map(largestOf);
    this.byStage = new Map();
    for (const butterfly of this.result.butterflies) {
      this.byStage.set(`${butterfly.stage}:${butterfly.k}`, butterfly);
      this.byStage.set(`${butterfly.stage}:${butterfly.p}`, butterfly);
    }
  }

  // The run drawn: the bins explained, the table, and the graph, which shows
  // the step too.
  draw() {
    this.explainBins();
    this.drawTable();
    this.drawGraph();
  }

  // ---- stepping

  lastStep() {
    return lastStep(this.state.n);
  }

  // From all steps shown, Next starts at the input and Previous goes to the
  // last step, the reordering.
  stepBy(delta) {
    const last = this.lastStep();
    if (this.step === "all") {
      this.changeStep(delta > 0 ? 0 : last);
    } else {
      this.changeStep(Math.max(0, Math.min(last, this.step + delta)));
    }
  }

  changeStep(step) {
    if (step !== this.step) {
      this.commit({ ...this.state, step }, "step");
    }
  }

  // The first butterfly of a stage, in the order fft ran them, with an input
  // that is not 0; the first of all where every input is.
  carrying(stage) {
    const inStage = this.result.butterflies.filter((butterfly) => butterfly.stage === stage);
    const nonZero = ({ re, im }) => re !== 0 || im !== 0;
    return inStage.find((b) => nonZero(this.valueAt(stage - 1, b.k)) || nonZero(this.valueAt(stage - 1, b.p))) ?? inStage[0];
  }

  // What a butterfly wrote, in one line.
  wrote(b) {
    return `the butterfly on x[${b.k}] and x[${b.p}] gives x[${b.k}] = ${this.textAt(b.stage, b.k)} and x[${b.p}] = ${this.textAt(b.stage, b.p)}`;
  }

  // The step shown.  A new step selects the butterfly that carries the
  // signal in it, and its line is said; the same step drawn again, at a new
  // width, keeps the butterfly chosen and says nothing.
  showStep() {
    const { step } = this;
    const { stageCount, butterflies, exchanges, n } = this.result;
    const last = this.lastStep();
    const newStep = step !== this.drawnStep;
    this.drawnStep = step;
    if (newStep && step !== "all" && step >= 1 && step <= stageCount) {
      if (this.selected?.stage !== step) {
        this.selected = this.carrying(step);
      }
    } else if (newStep && step !== "all") {
      this.selected = null;
    }
    const shown = (column) => step === "all" || column <= step;
    this.svg.classList.toggle("stepping", step !== "all");
    for (const node of this.svg.querySelectorAll(".node")) {
      const column = Number(node.dataset.column);
      node.classList.toggle("future", !shown(column));
      node.setAttribute("aria-label", this.nodeLabel(column, Number(node.dataset.index)));
    }
    for (const group of this.svg.querySelectorAll(".butterfly")) {
      const stage = Number(group.dataset.stage);
      group.classList.toggle("hidden", !shown(stage));
      group.classList.toggle("current", step === stage);
    }
    for (const group of this.svg.querySelectorAll(".reorder")) {
      group.classList.toggle("hidden", !shown(last));
      group.classList.toggle("current", step === last);
    }
    if (!shown(this.focus.column)) {
      this.focus = { column: 0, row: this.focus.row };
    }
    this.showRovingFocus();
    // The keyboard's focus, on a value that this step hides (after Back, say),
    // goes to the graph's tab stop.
    if (document.activeElement?.classList.contains("future") && this.svg.contains(document.activeElement)) {
      this.nodeAt(this.focus.column, this.focus.row).focus();
    }
    this.showSelection();
    this.scrollToStep();
    const focused = document.activeElement;
    byId("previous").disabled = step === 0;
    byId("next").disabled = step === last;
    byId("show-all").disabled = step === "all";
    // A button that disables itself would drop the keyboard's focus to the
    // page: it moves to the step button that still goes somewhere.
    if (focused?.disabled) {
      byId(focused.id === "next" ? "previous" : "next").focus();
    }
    // What a screen reader hears at each step: the step and its result in a
    // line; the arithmetic below is read on demand.
    if (!newStep) {
      return;
    }
    let status;
    if (step === "all") {
      status = `All steps shown: the input, ${stageCount} stages and the reordering. Previous step and Next step go through them one at a time.`;
    } else if (step === 0) {
      status = `Step 0 of ${last}: the input, x[0] to x[${n - 1}].`;
    } else if (step <= stageCount) {
      const span = butterflies.find((butterfly) => butterfly.stage === step).span;
      const count = butterflies.filter((butterfly) => butterfly.stage === step).length;
      status = `Step ${step} of ${last}: stage ${step}, span ${span}, ${count} butterflies on pairs ${span / 2} apart; ${this.wrote(this.selected)}.`;
    } else {
      status = `Step ${last} of ${last}: the reordering, ${exchanges.length} exchanges, puts bin k at index k.`;
    }
    byId("step-status").textContent = status;
  }

  // Where the graph is wider than its frame, the step's column and the one
  // before it are scrolled into view.
  scrollToStep() {
    if (this.step === "all") {
      return;
    }
    const frame = byId("graph-frame");
    const g = this.geometry;
    const left = g.lefts[Math.max(0, this.step - 1)] - 4;
    const right = g.lefts[this.step] + g.box + 8;
    if (left < frame.scrollLeft || right > frame.scrollLeft + frame.clientWidth) {
      frame.scrollLeft = Math.max(0, Math.min(left, right - frame.clientWidth));
    }
  }

  // ---- the graph

  columnName(column) {
    const { stageCount } = this.result;
    if (column === 0) {
      return "the input";
    }
    return column <= stageCount ? `after stage ${column}` : "the bins, after the reordering";
  }

  // A value's label, read on focus and hover: with its exact parts where
  // the page's text is not the value.
  nodeLabel(column, row) {
    const shown = this.step === "all" || column <= this.step;
    const name = column === this.result.stageCount + 1 ? `bin ${row}` : `x[${row}] ${this.columnName(column)}`;
    if (!shown) {
      return `${name}: not shown yet at this step`;
    }
    const exact = this.exactAt(column, row);
    return `${name}: ${this.textAt(column, row)}${exact ? `, exactly ${exact}` : ""}`;
  }

  width(text, font) {
    this.measure.font = font;
    return this.measure.measureText(text).width;
  }

  drawGraph() {
    const { n, stageCount, columns, exchanges } = this.result;
    const frame = byId("graph-frame");
    // The graph drawn again keeps the keyboard's focus in it.
    const focused = frame.contains(document.activeElement);
    reserveGraph(n);
    this.drawnWidth = frame.clientWidth;
    const g = graphLayout(this.result, { available: frame.clientWidth - 2, family: getComputedStyle(frame).fontFamily,
      lines: (value) => this.lines(value), measure: (text, font) => this.width(text, font) });
    this.geometry = g;
    const svg = svgElement("svg", {
      id: "graph", width: g.width, height: g.height, viewBox: `0 0 ${g.width} ${g.height}`, role: "group",
      "aria-label": `Flow graph of fft at n = ${n}: ${stageCount} stages of butterflies, then the reordering`,
      class: g.written ? "written" : "dots",
    });
    svg.style.fontFamily = g.family;
    svg.style.fontSize = `${g.fontSize}px`;
    const heading = svgElement("g", { class: "headings", "aria-hidden": "true" }, svg);
    const text = (attributes, content, parent) => {
      svgElement("text", attributes, parent).textContent = content;
    };
    for (const { x, y, text: content, bold } of g.headings) {
      text({ x, y, "text-anchor": "middle", class: bold ? "heading" : "subheading" }, content, heading);
    }
    for (const { x, y, text: content } of g.indices) {
      text({ x, y, "text-anchor": "end", class: "index" }, content, heading);
    }

    const wires = svgElement("g", { class: "wires", "aria-hidden": "true" }, svg);
    for (const { butterfly, lines, labels } of g.wires) {
      const { stage, span, j, k, p, index } = butterfly;
      const group = svgElement("g", { class: "butterfly", "data-stage": stage, "data-span": span, "data-j": j, "data-k": k, "data-p": p,
        "data-index": index }, wires);
      for (const { kind, ...ends } of lines) {
        svgElement("line", { ...ends, class: kind }, group);
      }
      for (const { x, y, text: content } of labels) {
        text({ x, y, "text-anchor": "middle", class: "twiddle" }, content, group);
      }
      group.addEventListener("click", () => this.select(butterfly));
    }
    const reorder = svgElement("g", { class: "reorder" }, wires);
    for (const { kind, ...ends } of g.reorder) {
      svgElement("line", { ...ends, class: kind }, reorder);
    }
    for (const [i, j] of exchanges) {
      svgElement("g", { class: "exchange-pair", "data-i": i, "data-j": j }, reorder);
    }

    const nodes = svgElement("g", { class: "nodes" }, svg);
    for (const { column: c, row: r, x, y, texts } of g.nodes) {
      const value = columns[c][r];
      const node = svgElement("g", {
        class: "node", role: "button", tabindex: -1, "data-stage": c === stageCount + 1 ? "out" : String(c), "data-column": c,
        "data-index": r, "data-re": this.entry.format(value.re, true), "data-im": this.entry.format(value.im, true),
      }, nodes);
      if (g.written) {
        svgElement("rect", { x, y: y - g.boxHeight / 2, width: g.box, height: g.boxHeight, rx: 4 }, node);
        for (const line of texts) {
          text({ x: line.x, y: line.y, "text-anchor": "middle" }, line.text, node);
        }
      } else {
        svgElement("circle", { cx: x + g.box / 2, cy: y, r: 5 }, node);
      }
      this.wireNode(node, c, r);
    }
    this.tip = svgElement("g", { class: "tip", "aria-hidden": "true", visibility: "hidden" }, svg);
    svgElement("rect", { rx: 3 }, this.tip);
    svgElement("text", {}, this.tip);
    svg.addEventListener("keydown", (event) => this.graphKey(event));
    frame.replaceChildren(svg);
    this.svg = svg;
    this.markLitBins();
    this.showStep();
    if (focused) {
      this.nodeAt(this.focus.column, this.focus.row).focus({ preventScroll: true });
    }
  }

  // A value's listeners: a click selects it, the focus and the pointer show
  // its label.
  wireNode(node, c, r) {
    node.addEventListener("click", () => {
      this.focus = { column: c, row: r };
      this.showRovingFocus();
      node.focus();
      this.selectNode(c, r);
    });
    node.addEventListener("focus", () => {
      this.focus = { column: c, row: r };
      this.showRovingFocus();
      this.showNode(c, r);
    });
    node.addEventListener("mouseenter", () => this.showNode(c, r));
    node.addEventListener("mouseleave", () => this.hideTip());
    node.addEventListener("blur", () => this.hideTip());
  }

  nodeAt(column, row) {
    return this.svg.querySelector(`.node[data-column="${column}"][data-index="${row}"]`);
  }

  showRovingFocus() {
    for (const node of this.svg.querySelectorAll('.node[tabindex="0"]')) {
      node.setAttribute("tabindex", "-1");
    }
    this.nodeAt(this.focus.column, this.focus.row)?.setAttribute("tabindex", "0");
  }

  graphKey(event) {
    const { n } = this.result;
    const visibleColumns = this.step === "all" ? this.lastStep() : this.step;
    let { column, row } = this.focus;
    if (event.key === "PageDown" || event.key === "PageUp") {
      event.preventDefault();
      this.stepBy(event.key === "PageDown" ? 1 : -1);
      this.nodeAt(this.focus.column, this.focus.row)?.focus();
      return;
    }
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      this.selectNode(column, row);
      return;
    }
    const moves = { ArrowUp: [0, -1], ArrowDown: [0, 1], ArrowLeft: [-1, 0], ArrowRight: [1, 0] };
    if (!moves[event.key]) {
      return;
    }
    event.preventDefault();
    column = Math.max(0, Math.min(visibleColumns, column + moves[event.key][0]));
    row = Math.max(0, Math.min(n - 1, row + moves[event.key][1]));
    this.focus = { column, row };
    this.showRovingFocus();
    this.nodeAt(column, row).focus();
  }

  showNode(column, row) {
    const shown = this.step === "all" || column <= this.step;
    byId("node-readout").textContent = this.nodeLabel(column, row);
    if (this.geometry.written || !shown) {
      return;
    }
    // At n = 32 the values are not written on the graph: a label shows one.
    const g = this.geometry;
    const text = this.textAt(column, row);
    const width = this.width(text, g.font) + 10;
    const x = Math.min(Math.max(2, g.lefts[column] + g.box / 2 - width / 2), g.width - width - 2);
    const y = g.rowY(row) - 30;
    const [rect, label] = this.tip.children;
    rect.setAttribute("x", x);
    rect.setAttribute("y", y);
    rect.setAttribute("width", width);
    rect.setAttribute("height", 20);
    label.setAttribute("x", x + 5);
    label.setAttribute("y", y + 14);
    label.textContent = text;
    this.tip.setAttribute("visibility", "visible");
  }

  hideTip() {
    this.tip.setAttribute("visibility", "hidden");
  }

  // Enter or a click on a value: the butterfly that wrote it selected, or,
  // for a value that no butterfly wrote, where it comes from.  Said in a
  // line; the arithmetic is below the graph, to be read on demand.
  selectNode(column, row) {
    const butterfly = this.byStage.get(`${column}:${row}`);
    const { stageCount, exchanges } = this.result;
    let line;
    if (this.step !== "all" && column > this.step) {
      line = `${this.nodeLabel(column, row)}.`;
    } else if (butterfly) {
      this.select(butterfly);
      line = `Selected: stage ${butterfly.stage}, ${this.wrote(butterfly)}. Its arithmetic follows the graph.`;
    } else if (column === 0) {
      line = `x[${row}] is the input: no butterfly wrote it. Select a value in a stage's column to see the butterfly that wrote it.`;
    } else {
      const pair = exchanges.find((exchange) => exchange.includes(row));
      const from = pair ? pair[0] + pair[1] - row : row;
      line = `Bin ${row} is x[${from}] after stage ${stageCount}, ${from === row ? "which the reordering leaves in place" : `which the reordering moves to index ${row}`}.`;
    }
    byId("node-readout").textContent = line;
    byId("selection-status").textContent = line;
  }

  select(butterfly) {
    this.selected = butterfly;
    this.showSelection();
  }

  showSelection() {
    for (const element of this.svg.querySelectorAll(".selected, .operand, .result")) {
      element.classList.remove("selected", "operand", "result");
    }
    for (const node of this.svg.querySelectorAll(".node")) {
      node.removeAttribute("aria-pressed");
    }
    const b = this.selected;
    if (b) {
      this.svg.querySelector(`.butterfly[data-index="${b.index}"]`).classList.add("selected");
      for (const row of [b.k, b.p]) {
        this.nodeAt(b.stage - 1, row).classList.add("operand");
        this.nodeAt(b.stage, row).classList.add("result");
        this.nodeAt(b.stage, row).setAttribute("aria-pressed", "true");
      }
    }
    this.explainArithmetic();
  }

  // ---- the arithmetic of the selected butterfly, or of the step

  explainArithmetic() {
    const panel = byId("arithmetic");
    const b = this.selected;
    const { stageCount, exchanges } = this.result;
    const out = stageCount + 1;
    if (this.step === this.lastStep()) {
      const list = htmlElement("ul");
      for (const [i, j] of exchanges) {
        htmlElement("li", `x[${i}] ↔ x[${j}]: bin ${i}, ${this.textAt(out, i)}, moves from index ${j} to index ${i}, and bin ${j}, ${this.textAt(out, j)}, from index ${i} to index ${j}.`, list);
      }
      const intro = htmlElement("p", `After the last stage, index r holds bin r with its ${Math.log2(this.result.n)} bits read backwards. The reordering exchanges each index with its bit-reversed partner, once; an index whose bits read the same both ways stays.`);
      panel.replaceChildren(intro, list);
      return;
    }
    if (!b) {
      panel.replaceChildren(htmlElement("p", this.step === 0
        ? "The input: nothing is computed yet. Next step runs stage 1."
        : "Select a value in a stage's column, with a click or with Enter, to see the butterfly that wrote it."));
      return;
    }
    const a = this.textAt(b.stage - 1, b.k);
    const other = this.textAt(b.stage - 1, b.p);
    const head = htmlElement("p");
    head.append(`Stage ${b.stage}, span ${b.span}, position j = ${b.j}: the butterfly on x[${b.k}] and x[${b.p}], `,
      `with a = x[${b.k}] = ${a} and b = x[${b.p}] = ${other} from the column before.`);
    const list = htmlElement("ul", null);
    list.className = "sums";
    const item = (target, formula, numbers, result) => {
      const li = htmlElement("li", null, list);
      const code = htmlElement("code", `x[${target}] ← ${formula}`, li);
      code.className = "formula";
      li.append(` = ${numbers} = ${result}`);
    };
    const w = b.twiddle;
    item(b.k, "a + b", `(${a}) + (${other})`, this.textAt(b.stage, b.k));
    item(b.p, `(a ${minus} b) × W`, `((${a}) ${minus} (${other})) × (${this.text(w)})`, this.textAt(b.stage, b.p));
    const angle = htmlElement("p");
    // The sine is the twiddle's imaginary part with its sign turned: W = cos − i·sin.
    angle.append(`W = cos θ ${minus} i·sin θ with θ = 2π·${b.j}/${b.span}`, this.angleInTurns(b.j, b.span),
      `: cos θ = ${this.number(w.re)}, sin θ = ${this.number(-w.im)}. fft computes it with π = 3.14159, the program's, not the full π.`);
    panel.replaceChildren(head, list, angle);
  }

  // θ = 2π·j/span as a fraction of a turn in lowest terms, in degrees.
  angleInTurns(j, span) {
    if (j === 0) {
      return " = 0";
    }
    let [top, bottom] = [j, span];
    while (top % 2 === 0) {
      top /= 2;
      bottom /= 2;
    }
    return ` (${top}/${bottom} of a turn, ${(360 * j) / span}°)`;
  }

  // ---- the bins

  markLitBins() {
    for (const bin of this.litBins()) {
      this.nodeAt(this.result.stageCount + 1, bin)?.classList.add("lit");
    }
  }

  // The bins that a preset puts its wave in: none for typed values.
  litBins() {
    const { n, kind, parameter } = this.state;
    if (kind === "constant") {
      return [0];
    }
    if (kind === "alternating") {
      return [n / 2];
    }
    const edge = parameter === 0 || parameter === n / 2;
    if (kind === "cos") {
      return edge ? [parameter] : [parameter, n - parameter];
    }
    if (kind === "sin" || (kind === "tone" && Number.isInteger(parameter))) {
      return edge ? [] : [parameter, n - parameter];
    }
    if (kind === "tone") {
      const below = Math.floor(parameter);
      return [...new Set([below, below + 1, n - below - 1, n - below])].filter((bin) => bin < n).sort((x, y) => x - y);
    }
    return [];
  }

  explainBins() {
    const { n, kind, parameter } = this.state;
    const out = this.result.stageCount + 1;
    const bin = (k) => `bin ${k}, ${this.textAt(out, k)}`;
    const paragraphs = [`The last column is what fft returns: bin k at index k, X[k] = Σ x[t]·e^(${minus}2πi·k·t/${n}), the sum over the ${n} samples of the input times the wave of k cycles, turned backwards. The spectrum page's report prints these bins for the program's ${1024} samples.`];
    const whole = Number.isInteger(parameter);
    let lit = "";
    if (kind === "impulse") {
      lit = `An impulse at t = ${parameter} has every bin of size 1: X[k] = e^(${minus}2πi·k·${parameter}/${n}), the wave of k cycles read at t = ${parameter} alone. Here ${bin(1)}.`;
    } else if (kind === "constant" || (kind === "cos" && parameter === 0)) {
      lit = `A constant is the wave of 0 cycles: bin 0 lights up with the sum of the samples, ${bin(0)}, and every other bin is 0 but for fft's rounding.`;
    } else if (kind === "alternating" || (kind === "cos" && parameter === n / 2)) {
      lit = `+1, ${minus}1, +1, … is the wave of ${n / 2} cycles, the fastest that ${n} samples hold: bin ${n / 2} lights up, ${bin(n / 2)}; the other bins are 0 but for fft's rounding.`;
    } else if ((kind === "sin" || kind === "tone") && whole && (parameter === 0 || parameter === n / 2)) {
      lit = `A sine of ${parameter} cycles is 0 at every sample (sin of a whole number of half turns), so no bin lights up: every bin is 0 but for rounding.`;
    } else if (kind === "cos") {
      lit = `A cosine of ${parameter} cycles lights up bins ${parameter} and ${n - parameter}, each with n/2 = ${n / 2}: ${bin(parameter)}, ${bin(n - parameter)}. cos θ = (e^(iθ) + e^(${minus}iθ))/2 is half a wave of ${parameter} cycles and half a wave of ${minus}${parameter} cycles, and ${minus}${parameter} cycles over ${n} samples is the wave of bin ${n} ${minus} ${parameter} = ${n - parameter}. The other bins are 0 but for fft's rounding.`;
    } else if (kind === "sin" || (kind === "tone" && whole)) {
      lit = `A sine of ${parameter} cycles lights up bins ${parameter} and ${n - parameter}, with ${minus}${n / 2}i and +${n / 2}i: ${bin(parameter)}, ${bin(n - parameter)}. sin θ = (e^(iθ) ${minus} e^(${minus}iθ))/2i, and ${minus}${parameter} cycles over ${n} samples is the wave of bin ${n - parameter}. The other bins are 0 but for fft's rounding.`;
    } else if (kind === "tone") {
      // Why a sine between bins has real bins: a sine of whole cycles is odd
      // about the record, x[n - t] = -x[t], and an odd real record's bins
      // are imaginary; at F = m + 1/2 the sine is even, sin((2m + 1)π - θ) =
      // sin θ, and its bins are real.
      const below = Math.floor(parameter);
      const mirrors = [n - below - 1, n - below].filter((k) => k < n && k > below + 1);
      const mirrored = mirrors.length === 1 ? `its mirror image, bin ${mirrors[0]}` : `their mirror images, bins ${mirrors.join(" and ")}`;
      lit = `${parameter} cycles lie between bins ${below} and ${below + 1}. A tone between bins is not a whole number of cycles, so the record does not end where it starts: after ${n} samples the wave is ${parameter} cycles on, part way through a cycle. The sine is then no longer odd about the record, as a sine of whole cycles is, with x[${n} ${minus} t] = ${minus}x[t]: here x[1] = ${this.textAt(0, 1)} and x[${n - 1}] = ${this.textAt(0, n - 1)}. So its spectrum has real parts, where a sine on a bin gives ${minus}i·n/2 and +i·n/2 alone, and it leaks into every bin, most into the nearest, ${bin(below)} and ${bin(below + 1)}, and ${mirrored}.`;
      if (Number.isInteger(2 * parameter)) {
        lit += ` Half way between bins the sine is even, x[${n} ${minus} t] = x[t], and its bins are real but for fft's π of 3.14159.`;
      }
    } else {
      lit = "For values of your own, each bin is the sum of the samples times that bin's wave, turned backwards.";
    }
    paragraphs.push(lit);
    if (this.litBins().length) {
      paragraphs.push("The bins that light up are shaded in the graph's last column.");
    }
    byId("bins-explanation").replaceChildren(...paragraphs.map((text) => htmlElement("p", text)));
  }

  // ---- the table

  drawTable() {
    const { n, stageCount, columns, butterflies } = this.result;
    const table = byId("values-table");
    const caption = htmlElement("caption", `The values of x at n = ${n}: a row for each index, a column for each step.`);
    const head = htmlElement("thead");
    const headRow = htmlElement("tr", null, head);
    const cell = (text, parent, kind = "td", scope = null) => {
      const element = htmlElement(kind, text, parent);
      if (scope) {
        element.scope = scope;
      }
      return element;
    };
    cell("index", headRow, "th", "col");
    cell("input", headRow, "th", "col");
    for (let s = 1; s <= stageCount; s += 1) {
      cell(`after stage ${s} (span ${butterflies.find((b) => b.stage === s).span})`, headRow, "th", "col");
    }
    cell("bins, after the reordering", headRow, "th", "col");
    const body = htmlElement("tbody");
    for (let r = 0; r < n; r += 1) {
      const row = htmlElement("tr", null, body);
      cell(String(r), row, "th", "row");
      columns.forEach((_, c) => {
        const exact = this.exactAt(c, r);
        const element = cell(this.textAt(c, r), row);
        if (exact) {
          element.title = `exactly ${exact}`;
        }
      });
    }
    table.replaceChildren(caption, head, body);
  }
}

async function start() {
  showQueryControls(readQuery(location.search));
  // The WebAssembly and the WASI shim are fetched after the first paint, so
  // that the paint, which waits for this script, does not wait for them too.
  await afterFirstPaint();
  const entry = await openEntryPoint("butterflies.wasm");
  const page = new Page(entry);
  page.showQuery(readQuery(location.search));
  document.body.dataset.ready = "true";
}

startPage(start, "page-message");
