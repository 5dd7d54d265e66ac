// The butterflies page in Debian's headless Chromium, served by serve.py on
// 127.0.0.1, against the native fft-trace:
//
//   node butterflies.test.mjs PAGE_DIR PYTHON FFT_TRACE FIGURE
//
// PAGE_DIR is build-wasm32/web, FFT_TRACE a native fft-trace (the wasm32
// build makes its own, build-wasm32/native-fft-trace/tools/fft-trace), which
// prints every butterfly of the same fft, and FIGURE docs/butterflies.svg.
// Screenshots go to a temporary directory of the test's own, kept (and named)
// when SPECTRUM_KEEP_SCREENSHOTS is set.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { chromiumPath, finish, requireFiles, startBrowser, temporaryDirectory } from "./browser_harness.mjs";

const [pageDir, python, fftTrace, figure] = process.argv.slice(2);
const minus = "\u2212";

if (!pageDir || !python || !fftTrace || !figure) {
  throw new Error("usage: butterflies.test.mjs PAGE_DIR PYTHON FFT_TRACE FIGURE");
}
const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");
requireFiles([
  [path.join(pageDir, "butterflies.html"), "build the page: cmake --build --preset wasm32 --target page"],
  [fftTrace, "build the wasm32 preset, which builds a native fft-trace beside the page, or give its path with -DSPECTRUM_NATIVE_FFT_TRACE=..."],
  [figure, "docs/butterflies.svg is part of the checkout"],
  [chromiumPath, "install Debian's chromium package"],
]);
const temporary = temporaryDirectory("spectrum-butterflies-");

let harness;
let page;

before(async () => {
  harness = await startBrowser({ python, pageDir, temporary });
  page = harness.page;
});

after(() => finish(harness, temporary));

async function open(query) {
  await page.goto(`${harness.base}butterflies.html${query}`);
  await page.waitForSelector("body[data-ready]");
  return shown();
}

// Every node of the graph and what the page says around it.
function shown() {
  return page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent;
    const nodes = Array.from(document.querySelectorAll("#graph .node"), (node) => ({
      stage: node.dataset.stage, index: Number(node.dataset.index), re: node.dataset.re, im: node.dataset.im,
      lines: Array.from(node.querySelectorAll("text"), (line) => line.textContent),
      future: node.classList.contains("future"), lit: node.classList.contains("lit"),
    }));
    const table = Array.from(document.querySelectorAll("#values-table tbody tr"),
      (row) => Array.from(row.querySelectorAll("td"), (cell) => cell.textContent));
    return {
      nodes, table, search: location.search, pageMessage: text("page-message"), status: text("step-status"),
      arithmetic: text("arithmetic"), bins: text("bins-explanation"),
      fieldMessages: Array.from(document.querySelectorAll(".field-message"), (p) => p.textContent).filter((t) => t !== ""),
      invalid: Array.from(document.querySelectorAll('[aria-invalid="true"]'), (field) => ({
        id: field.id, describedBy: field.getAttribute("aria-describedby") })),
      // Markup other than the <bdi> that isolates each echoed value.
      markup: document.querySelectorAll(".field-message *:not(bdi), .field-message bdi *, #page-message *:not(bdi), #page-message bdi *").length,
      isolated: Array.from(document.querySelectorAll(".field-message bdi, #page-message bdi"), (bdi) => bdi.textContent),
      images: document.images.length, scripts: document.scripts.length,
      controls: { size: document.getElementById("size").value, kind: document.getElementById("input-kind").value,
        parameter: document.getElementById("parameter").value, values: document.getElementById("values").value },
    };
  });
}

// ---- the native trace and the printed form of a number ------------------

// fft-trace's record of fft on the given samples: the array after each
// stage, in the order run, the butterflies and exchanges, and the bins.
function nativeTrace(samples) {
  const output = execFileSync(fftTrace, ["values", String(samples.length), ...samples.map(({ re, im }) => `${re},${im}`)],
    { encoding: "utf8", maxBuffer: 1 << 20 });
  const hex = (text) => {
    const match = /^(-?)0x([01])(?:\.([0-9a-f]+))?p([+-]\d+)$/.exec(text);
    assert.ok(match, `not a hex float: ${text}`);
    const fraction = match[3] ?? "";
    const significand = parseInt(match[2] + fraction, 16) / 16 ** fraction.length;
    return (match[1] ? -1 : 1) * significand * 2 ** Number(match[4]);
  };
  const trace = { input: [], output: [], butterflies: [], exchanges: [], stages: [] };
  for (const line of output.trim().split("\n")) {
    const field = line.split(" ");
    if (field[0] === "input" || field[0] === "output") {
      trace[field[0]].push({ re: hex(field[2]), im: hex(field[3]) });
    } else if (field[0] === "butterfly") {
      const [span, j, k, p] = field.slice(1, 5).map(Number);
      const [wre, wim, kre, kim, pre, pim] = field.slice(5).map(hex);
      trace.butterflies.push({ span, j, k, p, twiddle: { re: wre, im: wim }, sum: { re: kre, im: kim }, difference: { re: pre, im: pim } });
    } else if (field[0] === "exchange") {
      trace.exchanges.push([Number(field[1]), Number(field[2])]);
    }
  }
  // The array after each stage: the values its butterflies wrote.
  let values = trace.input.slice();
  let span = null;
  for (const b of trace.butterflies) {
    if (b.span !== span) {
      if (span !== null) {
        trace.stages.push(values);
      }
      values = values.slice();
      span = b.span;
    }
    values[b.k] = b.sum;
    values[b.p] = b.difference;
  }
  trace.stages.push(values);
  return trace;
}

// x to 4 decimals as printf's %.4f prints it: the exact binary value,
// rounded half to even.
function fixed4(x) {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, Math.abs(x));
  const bits = view.getBigUint64(0);
  const field = Number(bits >> 52n);
  let significand = bits & ((1n << 52n) - 1n);
  let exponent = field - 1075;
  if (field === 0) {
    exponent = -1074;
  } else {
    significand |= 1n << 52n;
  }
  let scaled;
  if (exponent >= 0) {
    scaled = (significand * 10000n) << BigInt(exponent);
  } else {
    const denominator = 1n << BigInt(-exponent);
    const numerator = significand * 10000n;
    scaled = numerator / denominator;
    const twice = 2n * (numerator % denominator);
    if (twice > denominator || (twice === denominator && scaled % 2n === 1n)) {
      scaled += 1n;
    }
  }
  const digits = scaled.toString().padStart(5, "0");
  return `${x < 0 ? "-" : ""}${digits.slice(0, -4)}.${digits.slice(-4)}`;
}

// A number as docs/butterflies.svg prints it: whole numbers exactly, others
// to 4 decimals, with a minus sign.
function printed(x) {
  const text = Number.isInteger(x) && Math.abs(x) < 1e15 ? String(Math.abs(x) === 0 ? 0 : x) : fixed4(x);
  return text.replace("-", minus);
}

function printedLines({ re, im }) {
  if (im === 0) {
    return [printed(re)];
  }
  const imaginary = `${printed(Math.abs(im))}i`;
  if (re === 0) {
    return [`${im < 0 ? minus : ""}${imaginary}`];
  }
  return [printed(re), `${im < 0 ? minus : "+"}${imaginary}`];
}

// What the page draws for a value of a column: a part below 1e-12 of the
// column's largest part is rounding, drawn as 0.
function drawnLines(value, columnValues) {
  const largest = Math.max(...columnValues.flatMap(({ re, im }) => [Math.abs(re), Math.abs(im)]));
  const clean = (x) => (Math.abs(x) < 1e-12 * largest ? 0 : x);
  return printedLines({ re: clean(value.re), im: clean(value.im) });
}

function full(node) {
  return { re: Number(node.re), im: Number(node.im) };
}

// The nodes of one column, by index.
function column(nodes, stage) {
  return nodes.filter((node) => node.stage === stage).sort((a, b) => a.index - b.index);
}

function bitReversed(i, n) {
  let reversed = 0;
  for (let bit = 1, high = n / 2; bit < n; bit *= 2, high /= 2) {
    if (i & bit) {
      reversed += high;
    }
  }
  return reversed;
}

// ---- the runs: every stage is fft-trace's ---------------------------------

// The input that each preset stands for, to within the rounding of a sine.
const presetInputs = {
  impulse: (t, n, at) => (t === at ? 1 : 0),
  constant: () => 1,
  alternating: (t) => (t % 2 === 0 ? 1 : -1),
  cos: (t, n, k) => Math.cos((2 * Math.PI * k * t) / n),
  sin: (t, n, k) => Math.sin((2 * Math.PI * k * t) / n),
  tone: (t, n, f) => Math.sin((2 * Math.PI * f * t) / n),
};
const exactPresets = new Set(["impulse", "constant", "alternating"]);
const sizes = [4, 8, 16, 32];
const presetRuns = sizes.flatMap((n) => [...new Set(["impulse:0", "impulse:1", `impulse:${n - 1}`, "constant", "alternating",
  "cos:0", "cos:1", `cos:${n / 4}`, `cos:${n / 2}`, "sin:1", `sin:${n / 4}`, "tone:0.5", "tone:1.25", `tone:${n / 2 - 0.5}`])]
  .map((input) => [n, input]));

// Compared to the printed decimals, not bit for bit: wasi-libc's cos and sin
// round some twiddles differently from glibc's in the last bit (in 17 of
// these 54 runs, with Debian 12's), and the difference carries on.
describe("every stage of every preset is the native fft-trace's, and the bins are fft's", () => {
  for (const [n, input] of presetRuns) {
    test(`n = ${n}, ${input}`, async () => {
      const state = await open(`?n=${n}&input=${input}`);
      assert.equal(state.search, `?n=${n}&input=${input}`);
      assert.equal(state.pageMessage, "");
      const stageCount = Math.log2(n);
      const stages = [...Array.from({ length: stageCount + 1 }, (_, s) => String(s)), "out"];
      assert.deepEqual([...new Set(state.nodes.map((node) => node.stage))], stages);
      for (const stage of stages) {
        assert.deepEqual(column(state.nodes, stage).map((node) => node.index), Array.from({ length: n }, (_, i) => i));
      }

      const [kind, parameter] = input.split(":");
      const samples = column(state.nodes, "0").map(full);
      samples.forEach((sample, t) => {
        const expected = presetInputs[kind](t, n, Number(parameter));
        if (exactPresets.has(kind)) {
          assert.equal(sample.re, expected, `x[${t}]`);
        } else {
          assert.ok(Math.abs(sample.re - expected) < 1e-14, `x[${t}]: ${sample.re}, not ${expected}`);
        }
        assert.equal(sample.im, 0);
      });

      const trace = nativeTrace(samples);
      assert.equal(trace.stages.length, stageCount);
      const expectedColumns = [trace.input, ...trace.stages, trace.output];
      stages.forEach((stage, c) => {
        column(state.nodes, stage).forEach((node, i) => {
          const where = `stage ${stage}, x[${i}]`;
          const expectedLines = drawnLines(expectedColumns[c][i], expectedColumns[c]);
          // To the printed decimals: the full value's, and the drawn text's.
          assert.deepEqual(printedLines(full(node)), printedLines(expectedColumns[c][i]), where);
          if (n <= 16) {
            assert.deepEqual(node.lines, expectedLines, where);
          } else {
            assert.deepEqual(node.lines, [], where);
          }
          assert.equal(state.table[i][c], expectedLines.join(""), `table, ${where}`);
        });
      });
      // The bins, fft's output, and as a direct DFT with fft's pi of 3.14159
      // gives them, to about 1e-6 of the input's size.
      const bins = column(state.nodes, "out").map(full);
      const size = samples.reduce((total, x) => total + Math.hypot(x.re, x.im), 0);
      bins.forEach((bin, k) => {
        assert.deepEqual(printedLines(bin), printedLines(trace.output[k]), `bin ${k}`);
        let re = 0;
        let im = 0;
        samples.forEach((x, t) => {
          const angle = (-2 * Math.PI * k * t) / n;
          re += x.re * Math.cos(angle) - x.im * Math.sin(angle);
          im += x.re * Math.sin(angle) + x.im * Math.cos(angle);
        });
        assert.ok(Math.hypot(bin.re - re, bin.im - im) < 1e-5 * size, `bin ${k}: ${bin.re}${bin.im}i, the DFT ${re}${im}i`);
      });
    });
  }

  test("typed values, complex ones too, run through the same fft", async () => {
    const values = "1,2-1i,0.5i,-0.25,3+4i,-i,0.125,-2.5-0.5i";
    const state = await open(`?n=8&values=${encodeURIComponent(values)}`);
    assert.equal(state.search, "?n=8&values=1,2-1i,0.5i,-0.25,3%2B4i,-1i,0.125,-2.5-0.5i");
    const samples = column(state.nodes, "0").map(full);
    assert.deepEqual(samples, [[1, 0], [2, -1], [0, 0.5], [-0.25, 0], [3, 4], [0, -1], [0.125, 0], [-2.5, -0.5]]
      .map(([re, im]) => ({ re, im })));
    const trace = nativeTrace(samples);
    const expectedColumns = [trace.input, ...trace.stages, trace.output];
    ["0", "1", "2", "3", "out"].forEach((stage, c) => {
      column(state.nodes, stage).forEach((node, i) => {
        assert.deepEqual(node.lines, drawnLines(expectedColumns[c][i], expectedColumns[c]), `stage ${stage}, x[${i}]`);
      });
    });
  });
});

// ---- the figure of docs/butterflies.svg --------------------------------

// The figure as tools/draw-how-it-works draws it with matplotlib, its texts
// kept as text: the value boxes, [column][row] = lines, its twiddles,
// {stage:p = text}, and its exchanges, as "i,j" with i < j.  Columns stand
// under their headers, rows beside their labels x[r]; a text belongs to the
// nearest of each.
function readFigure() {
  const svg = readFileSync(figure, "utf8");
  const texts = Array.from(svg.matchAll(/<text style="([^"]*)"([^>]*)>([^<]*)<\/text>/g), ([, style, attributes, content]) => {
    const at = /\bx="([^"]+)" y="([^"]+)"/.exec(attributes) ?? /translate\(([^ )]+) ([^ )]+)\)/.exec(attributes);
    return { x: Number(at[1]), y: Number(at[2]), anchor: /text-anchor: (\w+)/.exec(style)?.[1] ?? "start", content };
  });
  const labelX = texts.find((t) => t.content === "x[r]").x;
  const rowYs = texts.filter((t) => t.x === labelX && /^\d+$/.test(t.content)).map((t) => t.y).sort((a, b) => a - b);
  const columnXs = texts.filter((t) => /^(input|after stage \d+|bins)$/.test(t.content)).map((t) => t.x).sort((a, b) => a - b);
  const pitch = rowYs[1] - rowYs[0];
  const nearest = (values, v) => values.reduce((best, value, i) => (Math.abs(value - v) < Math.abs(values[best] - v) ? i : best), 0);
  const inRows = (y) => y > rowYs[0] - pitch / 2 && y < rowYs.at(-1) + pitch / 2;
  const columns = columnXs.map(() => rowYs.map(() => []));
  const twiddles = {};
  for (const { x, y, anchor, content } of texts) {
    if (!inRows(y) || x === labelX) {
      continue;
    }
    const row = nearest(rowYs, y);
    if (anchor === "end") {
      twiddles[`${columnXs.filter((left) => left < x).length}:${row}`] = content;
    } else {
      columns[nearest(columnXs, x)][row].push({ y, content });
    }
  }
  const lines = columns.map((textColumn) => textColumn.map((cell) => cell.sort((a, b) => a.y - b.y).map((t) => t.content)));
  const pairs = new Set();
  for (const [, x1, y1, , y2] of svg.matchAll(/<path d="M ([\d.]+) ([\d.]+) \s*L ([\d.]+) ([\d.]+) \s*"[^>]*stroke: #009e73/gi)) {
    if (Number(x1) > columnXs.at(-2) && inRows(Number(y1))) {
      pairs.add([nearest(rowYs, Number(y1)), nearest(rowYs, Number(y2))].sort((a, b) => a - b).join(","));
    }
  }
  return { columns: lines, twiddles, pairs };
}

test("the state of docs/butterflies.svg, ?n=8&input=impulse:1, shows the figure's numbers", async () => {
  const fig = readFigure();
  assert.equal(fig.columns.length, 5);
  assert.equal(Object.keys(fig.twiddles).length, 12);
  const state = await open("?n=8&input=impulse:1");
  ["0", "1", "2", "3", "out"].forEach((stage, c) => {
    column(state.nodes, stage).forEach((node, i) => assert.deepEqual(node.lines, fig.columns[c][i], `stage ${stage}, x[${i}]`));
  });
  const twiddles = await page.evaluate(() => Object.fromEntries(Array.from(document.querySelectorAll("#graph .butterfly"),
    (b) => [`${b.dataset.stage}:${b.dataset.p}`, Array.from(b.querySelectorAll(".twiddle"), (t) => t.textContent).join("")])));
  assert.deepEqual(twiddles, fig.twiddles);
  const pairs = await page.evaluate(() => Array.from(document.querySelectorAll("#graph .exchange-pair"), (e) => `${e.dataset.i},${e.dataset.j}`));
  assert.deepEqual(new Set(pairs), fig.pairs);
  // The page opened without a query is this state.
  assert.equal((await open("")).search, "?n=8&input=impulse:1");
});

// ---- stepping --------------------------------------------------------------

// What the graph highlights and shows: the current butterflies as "k,p", the
// current exchanges, the columns shown.
function highlighted() {
  return page.evaluate(() => ({
    butterflies: Array.from(document.querySelectorAll("#graph .butterfly.current"), (b) => `${b.dataset.stage}:${b.dataset.k},${b.dataset.p}`).sort(),
    visible: Array.from(document.querySelectorAll("#graph .butterfly:not(.hidden)"), (b) => Number(b.dataset.stage)),
    exchanges: document.querySelector("#graph .reorder.current")
      ? Array.from(document.querySelectorAll("#graph .exchange-pair"), (e) => `${e.dataset.i},${e.dataset.j}`).sort() : [],
    reorderShown: !document.querySelector("#graph .reorder").classList.contains("hidden"),
    shownColumns: [...new Set(Array.from(document.querySelectorAll("#graph .node:not(.future)"), (node) => node.dataset.stage))],
    status: document.getElementById("step-status").textContent,
    arithmetic: document.getElementById("arithmetic").textContent,
    search: location.search,
    previous: document.getElementById("previous").disabled, next: document.getElementById("next").disabled,
  }));
}

// What step s of the decimation in frequency must show, from its definition:
// stage s pairs k and k + span/2 for the k in the first half of each span,
// span n / 2^(s - 1); the reordering exchanges i and its bit reversal.
function expectedStep(n, step) {
  const stageCount = Math.log2(n);
  const stages = ["0", ...Array.from({ length: stageCount }, (_, s) => String(s + 1))];
  if (step <= stageCount) {
    const span = n / 2 ** (step - 1);
    const butterflies = step === 0 ? [] : Array.from({ length: n }, (_, k) => k).filter((k) => k % span < span / 2)
      .map((k) => `${step}:${k},${k + span / 2}`).sort();
    return { butterflies, exchanges: [], shownColumns: stages.slice(0, step + 1), visible: step };
  }
  const exchanges = Array.from({ length: n }, (_, i) => i).filter((i) => i < bitReversed(i, n)).map((i) => `${i},${bitReversed(i, n)}`).sort();
  return { butterflies: [], exchanges, shownColumns: [...stages, "out"], visible: stageCount };
}

// The text that the page draws for x[i] of a column, at n = 32 too, where
// the graph does not write it.
function drawnText(nodes, stage, i) {
  const values = column(nodes, stage);
  return values[i].lines.join("") || drawnLines(full(values[i]), values.map(full)).join("");
}

// The butterfly a step selects: the first of its stage, in the order fft
// runs them (j = 0 to span/2 - 1, then k = j, j + span, ...), with an input
// drawn as other than 0; the first of all where every input is 0.
function carryingButterfly(n, step, nodes) {
  const span = n / 2 ** (step - 1);
  const order = [];
  for (let j = 0; j < span / 2; j += 1) {
    for (let k = j; k < n; k += span) {
      order.push({ j, k, p: k + span / 2 });
    }
  }
  const input = String(step - 1);
  return order.find(({ k, p }) => drawnText(nodes, input, k) !== "0" || drawnText(nodes, input, p) !== "0") ?? order[0];
}

// The longest step status: a screen reader reads it at every step.
const longestStatus = 200;

async function checkStep(n, step, nodes) {
  const seen = await highlighted();
  const expected = expectedStep(n, step);
  const stageCount = Math.log2(n);
  assert.deepEqual(seen.butterflies, expected.butterflies, `step ${step}`);
  assert.deepEqual(seen.exchanges, expected.exchanges, `step ${step}`);
  assert.deepEqual(seen.shownColumns, expected.shownColumns, `step ${step}`);
  assert.ok(seen.visible.every((stage) => stage <= expected.visible), `step ${step}: stages ${[...new Set(seen.visible)]} drawn`);
  assert.equal(seen.reorderShown, step === stageCount + 1);
  assert.equal(seen.previous, step === 0);
  assert.equal(seen.next, step === stageCount + 1);
  assert.match(seen.status, new RegExp(`^Step ${step} of ${stageCount + 1}: `));
  assert.ok(seen.status.length <= longestStatus, `step ${step}: the status is ${seen.status.length} characters: ${seen.status}`);
  assert.equal(new URLSearchParams(seen.search).get("step"), String(step));
  if (step >= 1 && step <= stageCount) {
    // The butterfly that carries the signal is selected: its sum and
    // twiddled difference with the numbers of the columns before and after,
    // and in the status, what it wrote.
    const span = n / 2 ** (step - 1);
    const { j, k, p } = carryingButterfly(n, step, nodes);
    const text = (stage, i) => drawnText(nodes, String(stage), i);
    const [a, b] = [text(step - 1, k), text(step - 1, p)];
    assert.ok(seen.arithmetic.startsWith(`Stage ${step}, span ${span}, position j = ${j}: the butterfly on x[${k}] and x[${p}]`), seen.arithmetic);
    assert.ok(seen.arithmetic.includes(`x[${k}] ← a + b = (${a}) + (${b}) = ${text(step, k)}`), seen.arithmetic);
    assert.ok(seen.arithmetic.includes(`x[${p}] ← (a ${minus} b) × W = ((${a}) ${minus} (${b})) × (`), seen.arithmetic);
    assert.ok(seen.arithmetic.includes(`) = ${text(step, p)}W = `), seen.arithmetic);
    assert.ok(seen.arithmetic.includes(`θ = 2π·${j}/${span}`), seen.arithmetic);
    assert.ok(seen.status.endsWith(`the butterfly on x[${k}] and x[${p}] gives x[${k}] = ${text(step, k)} and x[${p}] = ${text(step, p)}.`), seen.status);
  }
  if (step === stageCount + 1) {
    for (const pair of expected.exchanges) {
      const [i, j] = pair.split(",");
      assert.ok(seen.arithmetic.includes(`x[${i}] ↔ x[${j}]`), seen.arithmetic);
    }
  }
}

describe("stepping forward and back highlights each stage's butterflies, then the exchanges", () => {
  for (const [n, input] of [[8, "impulse:1"], [16, "cos:3"], [32, "tone:2.5"], [4, "impulse:3"]]) {
    test(`n = ${n}, ${input}`, async () => {
      const { nodes } = await open(`?n=${n}&input=${input}`);
      const last = Math.log2(n) + 1;
      let seen = await highlighted();
      assert.deepEqual(seen.butterflies, []);
      assert.equal(seen.shownColumns.length, last + 1);
      assert.match(seen.status, /^All steps shown/);
      for (let step = 0; step <= last; step += 1) {
        await page.click("#next");
        await checkStep(n, step, nodes);
      }
      for (let step = last - 1; step >= 0; step -= 1) {
        await page.click("#previous");
        await checkStep(n, step, nodes);
      }
      await page.click("#show-all");
      seen = await highlighted();
      assert.deepEqual(seen.butterflies, []);
      assert.equal(seen.shownColumns.length, last + 1);
      assert.equal(seen.search, `?n=${n}&input=${input}`);
    });
  }

  // Each button from each step at n = 8, whose steps are 0 to 4 and all:
  // [from, button, to], "disabled" where the button cannot be pressed.
  const moves = [
    ...[0, 1, 2, 3, 4].flatMap((step) => [
      [step, "next", step === 4 ? "disabled" : step + 1],
      [step, "previous", step === 0 ? "disabled" : step - 1],
      [step, "show-all", "all"],
    ]),
    ["all", "next", 0],
    ["all", "previous", 4],
    ["all", "show-all", "disabled"],
  ];
  for (const [from, button, to] of moves) {
    test(`from step ${from}, ${button} goes to ${to}`, async () => {
      const query = `?n=8&input=impulse:1${from === "all" ? "" : `&step=${from}`}`;
      const { nodes } = await open(query);
      const disabled = await page.evaluate((id) => document.getElementById(id).disabled, button);
      assert.equal(disabled, to === "disabled");
      if (to === "disabled") {
        return;
      }
      await page.click(`#${button}`);
      if (to === "all") {
        const seen = await highlighted();
        assert.match(seen.status, /^All steps shown/);
        assert.equal(seen.search, "?n=8&input=impulse:1");
      } else {
        await checkStep(8, to, nodes);
      }
      // Back undoes the step, and Forward does it again.
      await page.goBack();
      await page.waitForFunction((search) => location.search === search, query);
      const back = await highlighted();
      if (from === "all") {
        assert.match(back.status, /^All steps shown/);
      } else {
        await checkStep(8, from, nodes);
      }
      await page.goForward();
      await page.waitForFunction((search) => location.search !== search, query);
      if (to !== "all") {
        await checkStep(8, to, nodes);
      }
    });
  }

  test("a link to a step opens at that step, and a size with fewer steps shows its last", async () => {
    const { nodes } = await open("?n=16&input=cos:3&step=2");
    await checkStep(16, 2, nodes);
    const opened = await open("?n=32&input=constant&step=6");
    await checkStep(32, 6, opened.nodes);
    await page.selectOption("#size", "4");
    const state = await shown();
    assert.equal(state.search, "?n=4&input=constant&step=3");
    await checkStep(4, 3, state.nodes);
  });

  test("selecting a butterfly shows its arithmetic with its numbers and its angle, and says what it wrote", async () => {
    const { nodes } = await open("?n=8&input=impulse:1");
    // x[5] after stage 1 is the twiddled difference of x[1] and x[5].
    await page.click('#graph .node[data-stage="1"][data-index="5"]');
    const { arithmetic } = await shown();
    const w = "0.7071\u22120.7071i";
    assert.ok(arithmetic.includes("Stage 1, span 8, position j = 1: the butterfly on x[1] and x[5]"), arithmetic);
    assert.ok(arithmetic.includes("x[1] ← a + b = (1) + (0) = 1"), arithmetic);
    assert.ok(arithmetic.includes(`x[5] ← (a ${minus} b) × W = ((1) ${minus} (0)) × (${w}) = ${w}`), arithmetic);
    assert.ok(arithmetic.includes(`W = cos θ ${minus} i·sin θ with θ = 2π·1/8 (1/8 of a turn, 45°): cos θ = 0.7071, sin θ = 0.7071`), arithmetic);
    assert.deepEqual(column(nodes, "1")[5].lines, ["0.7071", `${minus}0.7071i`]);
    assert.equal(await page.textContent("#node-readout"),
      `Selected: stage 1, the butterfly on x[1] and x[5] gives x[1] = 1 and x[5] = ${w}. Its arithmetic follows the graph.`);
  });

  // What a screen reader hears by itself: the live regions hold the step's
  // line and the messages, never the arithmetic, which it reads on demand.
  test("the arithmetic is outside every live region; the step, the selection and the field messages are in one, and moving through the graph writes none", async () => {
    await open("?n=32&input=tone:2.5&step=1");
    const live = await page.evaluate(() => {
      const regions = Array.from(document.querySelectorAll('[aria-live], [role="alert"], [role="status"], [role="log"]'));
      return {
        ids: regions.map((region) => region.id),
        arithmetic: regions.some((region) => region.contains(document.getElementById("arithmetic")) || document.getElementById("arithmetic").contains(region)),
        length: document.getElementById("arithmetic").textContent.length,
      };
    });
    assert.equal(live.arithmetic, false);
    assert.ok(live.length > longestStatus, `the arithmetic is ${live.length} characters`);
    for (const id of ["step-status", "selection-status", "size-message", "parameter-message", "values-message", "page-message"]) {
      assert.ok(live.ids.includes(id), `${id} is not a live region: ${live.ids}`);
    }
    // Moving through the graph, a screen reader reads the focused value's
    // label, and hovering says nothing: no live region is written.  Enter
    // says the butterfly selected, once.
    await page.evaluate(() => {
      window.spoken = [];
      for (const region of document.querySelectorAll('[aria-live], [role="alert"], [role="status"], [role="log"]')) {
        new MutationObserver(() => window.spoken.push(`${region.id}: ${region.textContent}`))
          .observe(region, { childList: true, characterData: true, subtree: true });
      }
    });
    await page.hover('#graph .node[data-stage="0"][data-index="4"]');
    await page.focus('#graph .node[data-stage="0"][data-index="0"]');
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowDown");
    const label = await page.evaluate(() => document.activeElement.getAttribute("aria-label"));
    assert.match(label, /^x\[1\] after stage 1: /);
    assert.equal(await page.textContent("#node-readout"), label);
    assert.deepEqual(await page.evaluate(() => window.spoken), []);
    await page.keyboard.press("Enter");
    let spoken = await page.evaluate(() => window.spoken);
    assert.equal(spoken.length, 1, spoken.join(" | "));
    assert.match(spoken[0], /^selection-status: Selected: stage 1, the butterfly on x\[1\] and x\[17\] gives x\[1\] = \S+ and x\[17\] = \S+\. Its arithmetic follows the graph\.$/);
    // Enter on a value that no butterfly wrote, or that the step hides, says so.
    for (const [stage, index, line] of [
      ["0", 3, "x[3] is the input: no butterfly wrote it. Select a value in a stage's column to see the butterfly that wrote it."],
      ["2", 3, "x[3] after stage 2: not shown yet at this step."],
    ]) {
      await page.focus(`#graph .node[data-stage="${stage}"][data-index="${index}"]`);
      await page.evaluate(() => {
        window.spoken = [];
      });
      await page.keyboard.press("Enter");
      spoken = await page.evaluate(() => window.spoken);
      assert.deepEqual(spoken, [`selection-status: ${line}`]);
    }
    await open("?n=8&input=impulse:1");
    for (const [index, line] of [[1, "Bin 1 is x[4] after stage 3, which the reordering moves to index 1."],
      [2, "Bin 2 is x[2] after stage 3, which the reordering leaves in place."]]) {
      await page.focus(`#graph .node[data-stage="out"][data-index="${index}"]`);
      await page.keyboard.press("Enter");
      assert.equal(await page.textContent("#selection-status"), line);
    }
  });

  // A step button pressed with the keyboard until it disables itself hands
  // the focus to one that still goes somewhere: [button, presses from "all
  // steps shown" at n = 8, the step status then, the button focused].
  const focusCases = [
    ["next", 5, /^Step 4 of 4: the reordering/, "previous"],
    ["previous", 5, /^Step 0 of 4: the input/, "next"],
    ["show-all", 1, /^All steps shown/, "next"],
  ];
  for (const [button, presses, status, focused] of focusCases) {
    test(`Enter on ${button} until it is disabled leaves the focus on ${focused}`, async () => {
      await open("?n=8&input=impulse:1");
      if (button === "show-all") {
        await page.click("#next");
      }
      await page.focus(`#${button}`);
      for (let i = 0; i < presses; i += 1) {
        await page.keyboard.press("Enter");
      }
      const seen = await page.evaluate((id) => ({ disabled: document.getElementById(id).disabled,
        active: document.activeElement.id, status: document.getElementById("step-status").textContent }), button);
      assert.equal(seen.disabled, true);
      assert.match(seen.status, status);
      assert.equal(seen.active, focused);
      // The keyboard goes on from there.
      await page.keyboard.press("Enter");
      assert.doesNotMatch(await page.textContent("#step-status"), status);
    });
  }
});

// ---- the bins that light up ---------------------------------------------

const litStates = [
  ["?n=8&input=cos:2", [2, 6], /cosine of 2 cycles lights up bins 2 and 6, each with n\/2 = 4: bin 2, 4, bin 6, 4\./],
  ["?n=16&input=sin:3", [3, 13], /sine of 3 cycles lights up bins 3 and 13, with −8i and \+8i: bin 3, −?0\.0000−8\.0000i, bin 13, −?0\.0000\+8\.0000i\./],
  ["?n=4&input=constant", [0], /bin 0 lights up with the sum of the samples, bin 0, 4,/],
  ["?n=32&input=alternating", [16], /bin 16 lights up, bin 16, 32;/],
  ["?n=8&input=tone:2.5", [2, 3, 5, 6], /2\.5 cycles lie between bins 2 and 3\. .* most into the nearest, bin 2, .*bin 3, .*, and their mirror images, bins 5 and 6\./],
  ["?n=8&input=tone:0.5", [0, 1, 7], /0\.5 cycles lie between bins 0 and 1\. .*, and its mirror image, bin 7\./],
];

describe("the bins: a tone on a bin lights up that bin and its mirror, and the page says why", () => {
  for (const [query, lit, explanation] of litStates) {
    test(query, async () => {
      const state = await open(query);
      const bins = column(state.nodes, "out");
      assert.deepEqual(bins.filter((node) => node.lit).map((node) => node.index), lit);
      assert.match(state.bins, explanation);
      assert.match(state.bins, /The last column is what fft returns: bin k at index k/);
      // The lit bins are the largest of fft's bins.
      const size = (node) => Math.hypot(Number(node.re), Number(node.im));
      const largest = bins.slice().sort((a, b) => size(b) - size(a)).slice(0, lit.length).map((node) => node.index).sort((a, b) => a - b);
      assert.deepEqual(largest, lit);
    });
  }
});

// A sine between bins has real parts in its bins where one on a bin has
// none, and the page says why with its own numbers: [query, F, the text of
// its nearest bins where a reviewer read them].
const betweenBins = [
  ["?n=32&input=tone:2.5", 2.5, ["bin 2, 11.2349", `bin 3, ${minus}9.3435`]],
  ["?n=16&input=tone:2.25", 2.25, []],
  ["?n=8&input=tone:0.5", 0.5, []],
];

describe("a sine between bins: the page says why its bins have real parts", () => {
  for (const [query, cycles, readings] of betweenBins) {
    test(query, async () => {
      const state = await open(query);
      const n = Number(new URLSearchParams(query).get("n"));
      const input = column(state.nodes, "0").map(full);
      const bins = column(state.nodes, "out").map(full);
      const below = Math.floor(cycles);
      const largest = Math.max(...bins.map(({ re, im }) => Math.hypot(re, im)));
      assert.ok(state.bins.includes(`${cycles} cycles lie between bins ${below} and ${below + 1}. A tone between bins is not a whole number of cycles, so the record does not end where it starts`), state.bins);
      assert.ok(state.bins.includes(`no longer odd about the record, as a sine of whole cycles is, with x[${n} ${minus} t] = ${minus}x[t]: here x[1] = ${drawnText(state.nodes, "0", 1)} and x[${n - 1}] = ${drawnText(state.nodes, "0", n - 1)}.`), state.bins);
      assert.ok(state.bins.includes(`So its spectrum has real parts, where a sine on a bin gives ${minus}i·n/2 and +i·n/2 alone, and it leaks into every bin`), state.bins);
      for (const k of [below, below + 1]) {
        assert.ok(state.bins.includes(`bin ${k}, ${drawnText(state.nodes, "out", k)}`), state.bins);
        // What it says holds for the page's numbers: real parts, and a leak
        // into every bin.
        assert.ok(Math.abs(bins[k].re) > 0.05 * largest, `bin ${k}: ${bins[k].re}`);
      }
      assert.ok(bins.every(({ re, im }) => Math.hypot(re, im) > 1e-3), "a bin without the tone");
      assert.ok(Math.abs(input[n - 1].re + input[1].re) > 0.1, `x[${n - 1}] = ${input[n - 1].re}, x[1] = ${input[1].re}`);
      for (const reading of readings) {
        assert.ok(state.bins.includes(reading), state.bins);
      }
      const halfWay = Number.isInteger(2 * cycles);
      assert.equal(state.bins.includes(`Half way between bins the sine is even, x[${n} ${minus} t] = x[t], and its bins are real`), halfWay);
      if (halfWay) {
        input.slice(1).forEach((x, t) => assert.ok(Math.abs(x.re - input[n - 1 - t].re) < 1e-12, `x[${t + 1}]`));
        bins.forEach(({ im }, k) => assert.ok(Math.abs(im) < 1e-4 * largest, `bin ${k}: ${im}i`));
      }
    });
  }

  test("a sine on a bin, by contrast, has bins with no real part but for fft's pi", async () => {
    const state = await open("?n=16&input=sin:3");
    const bins = column(state.nodes, "out").map(full);
    bins.forEach(({ re }, k) => assert.ok(Math.abs(re) < 1e-4, `bin ${k}: ${re}`));
    assert.doesNotMatch(state.bins, /odd about the record/);
  });
});

// ---- the URL and history -------------------------------------------------

describe("the URL holds the state, and Back and Forward restore the controls", () => {
  for (const [query, written] of [
    ["?input=impulse:1&n=8", "?n=8&input=impulse:1"],
    ["?n=32", "?n=32&input=impulse:1"],
    ["?n=16&input=tone:02.50", "?n=16&input=tone:2.5"],
    ["?values=1,2-1i,0.5i,0", "?n=4&values=1,2-1i,0.5i,0"],
    ["?n=4&values=1%2B1i, -i ,.5,.3", "?n=4&values=1%2B1i,-1i,0.5,0.3"],
    ["?n=4&values=%202%20,\u22121,\u2212i,0", "?n=4&values=2,-1,-1i,0"],
    ["?n=%208&input=impulse:%203%20", "?n=8&input=impulse:3"],
    ["?step=2", "?n=8&input=impulse:1&step=2"],
    ["?n=8&input=tone:0.0000001", "?n=8&input=tone:0.0000001"],
    [`?n=8&input=tone:0.${"0".repeat(323)}5`, `?n=8&input=tone:0.${"0".repeat(323)}5`],
    ["?n=4&values=.0000001,0,0,-.0000001i", "?n=4&values=0.0000001,0,0,-0.0000001i"],
  ]) {
    test(`${query} is read and written back as ${written}`, async () => {
      const state = await open(query);
      assert.equal(state.pageMessage, "");
      assert.equal(state.search, written);
      const again = await open(written);
      assert.equal(again.search, written);
      assert.deepEqual(again.nodes, state.nodes);
    });
  }

  test("each finished change pushes an entry; Back and Forward bring back the state and its controls", async () => {
    await open("?n=8&input=impulse:1");
    await page.selectOption("#size", "16");
    assert.equal((await shown()).search, "?n=16&input=impulse:1");
    await page.selectOption("#input-kind", "cos");
    assert.equal((await shown()).search, "?n=16&input=cos:2");
    // Typing pushes one entry, replaced as the typing goes on.
    await page.fill("#parameter", "");
    await page.type("#parameter", "5");
    await page.keyboard.press("Tab");
    const typed = await shown();
    assert.equal(typed.search, "?n=16&input=cos:5");
    assert.deepEqual(column(typed.nodes, "out").filter((node) => node.lit).map((node) => node.index), [5, 11]);
    const steps = [
      ["?n=16&input=cos:2", { size: "16", kind: "cos", parameter: "2" }],
      ["?n=16&input=impulse:1", { size: "16", kind: "impulse", parameter: "1" }],
      ["?n=8&input=impulse:1", { size: "8", kind: "impulse", parameter: "1" }],
    ];
    for (const [search, controls] of steps) {
      await page.goBack();
      const state = await shown();
      assert.equal(state.search, search);
      assert.deepEqual({ size: state.controls.size, kind: state.controls.kind, parameter: state.controls.parameter }, controls);
      assert.equal(column(state.nodes, "0").length, Number(controls.size));
    }
    await page.goForward();
    const forward = await shown();
    assert.equal(forward.search, "?n=16&input=impulse:1");
    assert.equal(forward.controls.size, "16");
    assert.equal(column(forward.nodes, "0")[1].re, "1");
  });

  // A value typed in is written in plain decimal and reads back as itself.
  for (const [query, field, typed, written] of [
    ["?n=8&input=tone:2.5", "parameter", "0.0000001", "?n=8&input=tone:0.0000001"],
    ["?n=4&values=1,2,3,4", "values", "0.0000001, 0, 0, .000000015i", "?n=4&values=0.0000001,0,0,0.000000015i"],
  ]) {
    test(`${typed} typed in ${field} is written as ${written} and reads back`, async () => {
      await open(query);
      await page.fill(`#${field}`, typed);
      const state = await shown();
      assert.deepEqual(state.fieldMessages, []);
      assert.equal(state.search, written);
      const reopened = await open(written);
      assert.equal(reopened.pageMessage, "");
      assert.equal(reopened.search, written);
      assert.deepEqual(reopened.nodes, state.nodes);
    });
  }

  // Back or Forward onto an entry that the page cannot read shows what
  // opening its URL shows: the message, the first state and its URL.
  for (const bad of ["?n=7", "?n=8&input=tone:1e-7", "?n=4&values=%E2%80%AE1,2,3,4"]) {
    test(`Back onto ${bad} shows what opening it shows`, async () => {
      const opened = await open(bad);
      await open("?n=4&input=constant");
      await page.evaluate((search) => {
        history.pushState(null, "", search);
        history.pushState(null, "", "?n=16&input=alternating");
      }, bad);
      await page.goBack();
      await page.waitForFunction((search) => location.search !== search, bad);
      const state = await shown();
      assert.deepEqual(state, opened);
      assert.match(state.pageMessage, /The page shows an impulse at t = 1 for n = 8 instead\.$/);
      // Forward again, a readable entry clears the message.
      await page.goForward();
      const forward = await shown();
      assert.equal(forward.search, "?n=16&input=alternating");
      assert.equal(forward.pageMessage, "");
    });
  }
});

// ---- bad input -------------------------------------------------------------

const badFields = [
  ["not a number", "?n=8&values=1,0,0,0,0,0,0,0", "values", "1,abc,0,0,0,0,0,0", /^Value 2, "abc", is not a number/],
  ["the wrong count", "?n=8&values=1,0,0,0,0,0,0,0", "values", "1,2,3", /^There are 3 values: n = 8 takes 8\.$/],
  ["markup", "?n=8&values=1,0,0,0,0,0,0,0", "values", "<img src=x onerror=alert(1)>,0,0,0,0,0,0,0",
    /^Value 1, "<img src=x onerror=alert\(1\)>", is not a number/],
  ["a part too large", "?n=4&values=1,0,0,0", "values", "1,0,0,101i", /^Value 4, 101i, has a part outside −100 to 100\.$/],
  ["an empty value", "?n=4&values=1,0,0,0", "values", "1,,0,0", /^Value 2 is empty\.$/],
  ["a time after the last sample", "?n=8&input=impulse:1", "parameter", "8", /^t = 8 is outside 0 to 7 for n = 8\.$/],
  ["a time that is not a number", "?n=8&input=impulse:1", "parameter", "abc", /^t "abc" is not a number: give the time of the impulse, from 0 to 7\.$/],
  ["a negative time", "?n=8&input=impulse:1", "parameter", "-1", /^t = -1 is outside 0 to 7 for n = 8\.$/],
  ["a time with an exponent", "?n=8&input=impulse:1", "parameter", "1e0", /^t "1e0" is written with an exponent: write it as a plain decimal, such as 2\.5 or 1000\.$/],
  ["a value with an exponent", "?n=4&values=1,2,3,4", "values", "1e2,2,3,4", /^Value 1, "1e2", is written with an exponent: write it as a plain decimal/],
  ["a zero width space in t", "?n=8&input=impulse:1", "parameter", "\u200B2", /^t "U\+200B2" is not a number/],
  ["a byte order mark in F", "?n=8&input=tone:2.5", "parameter", "2\uFEFF", /^F "2U\+FEFF" is not a number/],
  ["a byte order mark in a value", "?n=4&values=1,2,3,4", "values", "1,2,\uFEFF3,4", /^Value 3, "U\+FEFF3", is not a number/],
  ["a no-break space after a value", "?n=4&values=1,2,3,4", "values", "1,2\u00A0,3,4", /^Value 2, "2U\+00A0", is not a number/],
  ["a word joiner in a value", "?n=4&values=1,2,3,4", "values", "1,2,3,4\u2060i", /^Value 4, "4U\+2060i", is not a number/],
  ["a bin between bins for a cosine", "?n=8&input=cos:1", "parameter", "1.5", /^K "1\.5" is not a whole number/],
  ["a script as a frequency", "?n=8&input=tone:2.5", "parameter", "<script>alert(2)</script>", /^F "<script>alert\(2\)<\/script>" is not a number/],
  ["a right-to-left override", "?n=4&values=1,2,3,4", "values", "1,2,3,\u202E4 abc",
    /^Value 4 holds U\+202E, a control character that reorders the text around it: the page refuses it\.$/],
  ["a right-to-left mark in F", "?n=8&input=tone:2.5", "parameter", "\u200F2", /^F holds U\+200F, a control character/],
  ["quotes, a backslash and a tab", "?n=4&values=1,2,3,4", "values", '1,2,3,a"b\\c\td', /^Value 4, "a"b\\cU\+0009d", is not a number/],
];

describe("bad typed input gets one message at its field and keeps the last valid state", () => {
  for (const [name, query, field, text, message] of badFields) {
    test(`${name}: ${JSON.stringify(text)}`, async () => {
      const opened = await open(query);
      await page.fill(`#${field}`, text);
      const state = await shown();
      assert.equal(state.fieldMessages.length, 1, state.fieldMessages.join(" | "));
      assert.match(state.fieldMessages[0], message);
      assert.deepEqual(state.invalid, [{ id: field, describedBy: `${field}-message ${field}-hint` }]);
      // Said by a screen reader, and the focus stays where the typing is.
      assert.deepEqual(await page.evaluate((id) => [document.activeElement.id, document.getElementById(`${id}-message`).getAttribute("aria-live")], field),
        [field, "polite"]);
      assert.equal(state.pageMessage, "");
      assert.deepEqual(state.nodes, opened.nodes);
      assert.equal(state.search, opened.search);
      assert.equal(state.markup, 0);
      assert.equal(state.images, 0);
      // Mended, the field is taken and the message goes.
      await page.fill(`#${field}`, field === "values" ? opened.controls.values.replace(/^1/, "2") : "3");
      const mended = await shown();
      assert.deepEqual(mended.fieldMessages, []);
      assert.deepEqual(mended.invalid, []);
      assert.notDeepEqual(mended.nodes, opened.nodes);
    });
  }

  // An echoed value is shown as typed, in a <bdi> of its own, after the
  // page's own words; a long one is cut between code points.
  for (const [field, query, text, isolated] of [
    ["values", "?n=4&values=1,2,3,4", '1,2,3,a"b\\c\td', 'a"b\\cU+0009d'],
    ["values", "?n=4&values=1,2,3,4", "1,2,3,\u05D0\u05D1\u05D2", "\u05D0\u05D1\u05D2"],
    ["values", "?n=4&values=1,2,3,4", `1,2,3,${"x".repeat(39)}\u{1F600}`, `${"x".repeat(39)}…`],
    ["parameter", "?n=8&input=tone:2.5", `${"9".repeat(38)}\u{1F600}9`, `${"9".repeat(38)}\u{1F600}…`],
  ]) {
    test(`${JSON.stringify(text)} in ${field} is echoed as ${JSON.stringify(isolated)}, isolated`, async () => {
      await open(query);
      await page.fill(`#${field}`, text);
      const state = await shown();
      assert.deepEqual(state.isolated, [isolated]);
      assert.equal(state.markup, 0);
      const order = await page.evaluate((id) => {
        const message = document.getElementById(id);
        const range = document.createRange();
        range.setStart(message.firstChild, 0);
        range.setEnd(message.firstChild, 1);
        return { words: range.getBoundingClientRect().left, bdi: message.querySelector("bdi").getBoundingClientRect().left };
      }, `${field}-message`);
      assert.ok(order.words < order.bdi, JSON.stringify(order));
    });
  }

});

// Each control changed into a combination that the graph cannot show: the
// controls show the state that the graph shows, or the refused control
// says why, back at the graph's state.  [what, query, typed first into
// field as [field, text] or null, the control and its choice, the URL then,
// the message at the size, or null]
const combinations = [
  ["a size larger than the typed values", "?n=4&values=1,2,3,4", null, ["size", "32"],
    `?n=32&values=1,2,3,4${",0".repeat(28)}`, null],
  ["a size smaller than the typed values", "?n=8&values=1,2,3,4,5,6,7,8", null, ["size", "4"], "?n=4&values=1,2,3,4", null],
  ["a size after values refused", "?n=4&values=1,2,3,4", ["values", "1,2"], ["size", "8"], "?n=8&values=1,2,3,4,0,0,0,0", null],
  ["a size below the time of the impulse", "?n=8&input=impulse:7", null, ["size", "4"], "?n=8&input=impulse:7",
    "n = 4 does not take t = 7, which is outside 0 to 3 for n = 4: give t from 0 to 3 first."],
  ["a size below the cycles of a cosine", "?n=16&input=cos:5", null, ["size", "8"], "?n=16&input=cos:5",
    "n = 8 does not take K = 5, which is outside 0 to 4 for n = 8: give K from 0 to 4 first."],
  ["a size below a tone", "?n=8&input=tone:2.5&step=2", null, ["size", "4"], "?n=8&input=tone:2.5&step=2",
    "n = 4 does not take F = 2.5, which is outside 0 to 2 for n = 4: give F from 0 to 2 first."],
  ["a size after a parameter refused", "?n=8&input=tone:2.5", ["parameter", "abc"], ["size", "16"], "?n=16&input=tone:2.5", null],
  ["a size refused after a parameter refused", "?n=8&input=tone:3", ["parameter", "9"], ["size", "4"], "?n=8&input=tone:3",
    "n = 4 does not take F = 3, which is outside 0 to 2 for n = 4: give F from 0 to 2 first."],
  ["a tone chosen at n = 4", "?n=4&input=impulse:1", null, ["input-kind", "tone"], "?n=4&input=tone:1.5", null],
  ["a larger size at the reordering", "?n=4&input=impulse:1&step=3", null, ["size", "32"], "?n=32&input=impulse:1&step=6", null],
  ["a smaller size at its last stage", "?n=32&input=impulse:1&step=5", null, ["size", "4"], "?n=4&input=impulse:1&step=2", null],
  ["a size at the input", "?n=16&input=impulse:1&step=0", null, ["size", "8"], "?n=8&input=impulse:1&step=0", null],
  ["an input chosen after a parameter refused", "?n=8&input=impulse:1", ["parameter", "9"], ["input-kind", "cos"], "?n=8&input=cos:2", null],
  ["an input chosen after values refused", "?n=4&values=1,2,3,4", ["values", "1,x,3,4"], ["input-kind", "constant"], "?n=4&input=constant", null],
  ["values chosen after a parameter refused", "?n=4&input=impulse:2", ["parameter", "-1"], ["input-kind", "values"], "?n=4&values=0,0,1,0", null],
];

describe("a control changed into a refused combination: the controls show the graph's state", () => {
  for (const [what, query, typed, [control, choice], search, sizeMessage] of combinations) {
    test(what, async () => {
      const opened = await open(query);
      if (typed) {
        await page.fill(`#${typed[0]}`, typed[1]);
        assert.equal((await shown()).fieldMessages.length, 1);
      }
      // Chromium's history.length stops at 50: the entries pushed are counted.
      await page.evaluate(() => {
        const push = history.pushState.bind(history);
        window.pushed = 0;
        history.pushState = (...entry) => {
          window.pushed += 1;
          push(...entry);
        };
      });
      await page.focus(`#${control}`);
      await page.selectOption(`#${control}`, choice);
      const state = await shown();
      assert.equal(state.search, search);
      // The controls read as the URL's state, which is the graph's.
      const read = new URLSearchParams(search);
      const n = Number(read.get("n"));
      assert.equal(state.controls.size, String(n));
      assert.equal(column(state.nodes, "0").length, n);
      const [kind, parameter] = (read.get("input") ?? "values").split(":");
      assert.equal(state.controls.kind, kind);
      if (kind === "values") {
        const values = read.get("values").split(",");
        assert.equal(state.controls.values, values.join(", "));
        assert.deepEqual(column(state.nodes, "0").map((node) => node.re), values.map((value) => (/i$/.test(value) ? "0" : value)));
      } else if (parameter !== undefined) {
        assert.equal(state.controls.parameter, parameter);
      }
      assert.equal(new URLSearchParams(state.search).get("step"), read.get("step"));
      if (sizeMessage) {
        assert.deepEqual(state.fieldMessages, [sizeMessage]);
        assert.deepEqual(state.nodes, opened.nodes);
        assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.getElementById("size").getAttribute("aria-describedby")]),
          ["size", "size-message"]);
      } else {
        assert.deepEqual(state.fieldMessages, []);
        assert.deepEqual(state.invalid, []);
      }
      // A change pushes a history entry, which Back undoes; a refused one
      // pushes none.
      assert.equal(await page.evaluate(() => window.pushed), sizeMessage ? 0 : 1);
      if (!sizeMessage) {
        await page.goBack();
        await page.waitForFunction((expected) => location.search === expected, query, { timeout: 5000 })
          .catch(() => assert.fail(`${what}: Back did not return to ${query}`));
        const back = await shown();
        assert.equal(back.controls.size, opened.controls.size);
        assert.equal(back.controls.kind, opened.controls.kind);
        assert.deepEqual(back.nodes, opened.nodes);
      }
    });
  }
});

const badQueries = [
  ["?n=7", /^n is "7": it must be 4, 8, 16 or 32\./],
  ["?n=8&input=bogus", /^The input "bogus" is not one of impulse, constant/],
  ["?n=8&input=impulse:8", /^t = 8 is outside 0 to 7 for n = 8\./],
  ["?n=8&input=impulse", /^The input impulse takes one parameter, t: impulse:t\./],
  ["?n=8&input=constant:3", /^The input constant takes no parameter\./],
  ["?n=8&values=1,2", /^There are 2 values: n = 8 takes 8\./],
  ["?values=1,2,3", /^There are 3 values: give 4, 8, 16 or 32, or say n\./],
  ["?n=4&input=impulse:1&values=1,2,3,4", /^The query gives both input and values/],
  ["?n=4&n=8", /^The parameter n is given more than once\./],
  ["?colour=red", /^The page has no parameter "colour"/],
  ["?n=4&values=<script>alert(1)</script>,0,0,0", /^Value 1, "<script>alert\(1\)<\/script>", is not a number/],
  ["?n=4&values=%E2%80%AE1,2,3,4", /^The URL holds U\+202E, a control character that reorders the text around it: the page refuses it\./],
  ["?n=8&input=tone:1e-7", /^F "1e-7" is written with an exponent: write it as a plain decimal/],
  ["?n=8&input=impulse:-1", /^t = -1 is outside 0 to 7 for n = 8\./],
  ["?n=8&step=9", /^step = 9 is outside 0 to 4 for n = 8\./],
  ["?n=8&input=impulse:%E2%80%8B1", /^t "U\+200B1" is not a number/],
  ["?n=4&values=%EF%BB%BF1,2,3,4", /^Value 1, "U\+FEFF1", is not a number/],
];

describe("a bad query shows one message and the first state", () => {
  for (const [query, message] of badQueries) {
    test(query, async () => {
      const state = await open(query);
      assert.match(state.pageMessage, message);
      assert.match(state.pageMessage, /The page shows an impulse at t = 1 for n = 8 instead\.$/);
      assert.equal(state.search, "?n=8&input=impulse:1");
      assert.equal(column(state.nodes, "0")[1].re, "1");
      assert.equal(state.markup, 0);
      assert.equal(state.images, 0);
    });
  }
});

// ---- keyboard, n = 32, accessibility, layout ------------------------------

// The graph drawn again, at a new width or by Back, keeps what the keyboard
// had: the focus on a value that is shown, the butterfly chosen, and a step
// line that is not said again.  [what, query, the steps pressed in the graph,
// the value focused as "column,row" and selected with Enter, the change, the
// value focused after it, whether the butterfly chosen is kept]
const redrawn = [
  ["a narrower page", "?n=16&input=cos:3&step=2", [], "1,3", "390", "1,3", true],
  ["a wider page", "?n=8&input=impulse:1&step=3", [], "2,6", "880", "2,6", true],
  ["a wider page at n = 32", "?n=32&input=tone:2.5&step=1", [], "1,20", "880", "1,20", true],
  ["Back to a step that hides the value", "?n=8&input=impulse:1&step=0", ["PageDown", "PageDown"], "2,1", "back", "0,1", false],
  ["Back to another input", "?n=16&input=constant", [], "0,5", "back", "0,0", false],
];

describe("the graph drawn again keeps the keyboard's focus and the butterfly chosen", () => {
  for (const [what, query, presses, focused, change, expected, kept] of redrawn) {
    test(what, async () => {
      await page.setViewportSize({ width: change === "390" ? 880 : 390, height: 900 });
      try {
        if (change === "back" && what.includes("another")) {
          await open("?n=4&input=alternating");
          await page.selectOption("#size", "16");
          await page.selectOption("#input-kind", "constant");
        } else {
          await open(query);
        }
        assert.equal((await shown()).search, query);
        await page.focus('#graph .node[tabindex="0"]');
        for (const key of presses) {
          await page.keyboard.press(key);
        }
        const [focusColumn, row] = focused.split(",");
        await page.focus(`#graph .node[data-column="${focusColumn}"][data-index="${row}"]`);
        await page.keyboard.press("Enter");
        const highlightedBefore = await highlighted();
        await page.evaluate(() => {
          window.statusWrites = 0;
          new MutationObserver((records) => {
            window.statusWrites += records.length;
          }).observe(document.getElementById("step-status"), { childList: true, characterData: true, subtree: true });
        });
        if (change === "back") {
          const search = highlightedBefore.search;
          await page.goBack();
          await page.waitForFunction((left) => location.search !== left, search, { timeout: 5000 })
            .catch(() => assert.fail(`${what}: Back did not leave ${search}`));
        } else {
          await page.evaluate(() => {
            document.getElementById("graph").dataset.old = "true";
          });
          await page.setViewportSize({ width: Number(change), height: 900 });
          await page.waitForFunction(() => !document.getElementById("graph").dataset.old, null, { timeout: 5000 })
            .catch(() => assert.fail(`${what}: the graph was not drawn again at ${change} px`));
        }
        const focusAfter = await page.evaluate(() => {
          const active = document.activeElement;
          return { focus: `${active.dataset.column},${active.dataset.index}`, future: active.classList.contains("future"),
            tabStop: active.getAttribute("tabindex"), inGraph: document.getElementById("graph").contains(active),
            statusWrites: window.statusWrites };
        });
        assert.deepEqual(focusAfter, { focus: expected, future: false, tabStop: "0", inGraph: true, statusWrites: change === "back" ? 1 : 0 });
        const seen = await highlighted();
        if (kept) {
          assert.equal(seen.arithmetic, highlightedBefore.arithmetic);
          assert.equal(seen.status, highlightedBefore.status);
        }
      } finally {
        await page.setViewportSize({ width: 880, height: 1000 });
      }
    });
  }
});

test("keyboard only: choose a size, step, move through the graph and select a butterfly", async () => {
  await open("?n=8&input=impulse:1");
  // The pointer, where an earlier test left it, would show the value under it.
  await page.mouse.move(0, 0);
  await page.focus("#size");
  await page.keyboard.press("ArrowDown");
  assert.equal((await shown()).search, "?n=16&input=impulse:1");
  const reached = [];
  for (let i = 0; i < 12 && !reached.includes("next"); i += 1) {
    await page.keyboard.press("Tab");
    reached.push(await page.evaluate(() => document.activeElement.id));
  }
  assert.deepEqual(reached.slice(0, 4), ["input-kind", "parameter", "previous", "next"]);
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
  assert.match((await highlighted()).status, /^Step 1 of 5: stage 1, span 16/);
  // Into the graph: one tab stop, then the arrow keys.
  await page.keyboard.press("Tab");
  await page.keyboard.press("Tab");
  assert.deepEqual(await page.evaluate(() => [document.activeElement.dataset.stage, document.activeElement.dataset.index]), ["0", "0"]);
  await page.keyboard.press("ArrowRight");
  for (let i = 0; i < 9; i += 1) {
    await page.keyboard.press("ArrowDown");
  }
  assert.deepEqual(await page.evaluate(() => [document.activeElement.dataset.stage, document.activeElement.dataset.index]), ["1", "9"]);
  assert.match(await page.textContent("#node-readout"), /^x\[9\] after stage 1: /);
  await page.keyboard.press("Enter");
  assert.match(await page.textContent("#arithmetic"), /^Stage 1, span 16, position j = 1: the butterfly on x\[1\] and x\[9\]/);
  await page.keyboard.press("PageDown");
  assert.match((await highlighted()).status, /^Step 2 of 5: stage 2, span 8/);
  await page.keyboard.press("PageUp");
  await page.keyboard.press("PageUp");
  assert.match((await highlighted()).status, /^Step 0 of 5/);
  // Past the graph, the table.
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.id), "table-frame");
});

test("at n = 32 a value is shown on hover and on focus", async () => {
  const state = await open("?n=32&input=cos:3");
  assert.ok(state.nodes.every((node) => node.lines.length === 0));
  const node = column(state.nodes, "2")[7];
  const expected = printedLines(full(node)).join("");
  await page.hover('#graph .node[data-stage="2"][data-index="7"]');
  const tip = await page.evaluate(() => {
    const group = document.querySelector("#graph .tip");
    return { visible: group.getAttribute("visibility"), text: group.textContent };
  });
  assert.deepEqual(tip, { visible: "visible", text: expected });
  assert.equal(await page.textContent("#node-readout"), `x[7] after stage 2: ${expected}`);
  await page.focus('#graph .node[data-stage="out"][data-index="3"]');
  // Its imaginary part is drawn as 0.0000: the label gives it exactly.
  const bin = column(state.nodes, "out")[3];
  assert.equal(await page.textContent("#node-readout"),
    `bin 3: ${printedLines(full(bin)).join("")}, exactly ${exactly(bin.re)} ${bin.im.startsWith("-") ? minus : "+"} ${exactly(bin.im.replace(/^-/, ""))}i`);
  assert.match(exactly(bin.im), / × 10⁻[⁰¹²³⁴⁵⁶⁷⁸⁹]+$/);
});

// A value that the page rounds, written exactly as its label gives it:
// %.17g's digits, an exponent as a power of ten.
function exactly(text) {
  const superscripts = "⁰¹²³⁴⁵⁶⁷⁸⁹";
  const match = /^(-?[\d.]+)e([+-])(\d+)$/.exec(text);
  if (!match) {
    return text.replace("-", minus);
  }
  const digits = Array.from(String(Number(match[3])), (d) => superscripts[Number(d)]).join("");
  return `${match[1].replace("-", minus)} × 10${match[2] === "-" ? "⁻" : ""}${digits}`;
}

// Rounding is drawn as 0, its exact value in the label; the values field
// filled from a preset holds the values shown, rounding made 0, and fft
// gets those.
// [the preset, the values field's text, x[i] with a part that is rounding]
const roundedInputs = [
  ["?n=8&input=sin:1", "0, 0.7071067811865475, 1, 0.7071067811865476, 0, -0.7071067811865475, -1, -0.7071067811865477", 4],
  ["?n=4&input=cos:1", "1, 0, -1, 0", 1],
  ["?n=16&input=sin:4", Array(4).fill("0, 1, 0, -1").join(", "), 2],
];

describe("rounding is drawn as 0, and read exactly on demand", () => {
  test("the page states the threshold", async () => {
    await open("?n=8&input=sin:1");
    assert.match(await page.textContent("main"), /A part smaller than 10−12 of the largest part in its column is the rounding of\s+doubles .* and is shown as 0\./);
  });

  for (const [query, text, rounded] of roundedInputs) {
    test(query, async () => {
      const preset = await open(query);
      const input = column(preset.nodes, "0");
      assert.ok(input[rounded].re !== "0" && Math.abs(Number(input[rounded].re)) < 1e-15, input[rounded].re);
      assert.deepEqual(input[rounded].lines, ["0"]);
      assert.equal(preset.table[rounded][0], "0");
      await page.focus(`#graph .node[data-stage="0"][data-index="${rounded}"]`);
      assert.equal(await page.textContent("#node-readout"), `x[${rounded}] the input: 0, exactly ${exactly(input[rounded].re)} + 0i`);
      assert.equal(await page.getAttribute(`#values-table tbody tr:nth-child(${rounded + 1}) td`, "title"),
        `exactly ${exactly(input[rounded].re)} + 0i`);
      await page.selectOption("#input-kind", "values");
      const values = await shown();
      assert.equal(values.controls.values, text);
      // fft ran on the values shown: the input exactly so, every column
      // drawn as before, the URL holding the field's values.
      const drawn = (nodes) => nodes.map(({ stage, index, lines }) => ({ stage, index, lines }));
      assert.deepEqual(drawn(values.nodes), drawn(preset.nodes));
      assert.deepEqual(values.table, preset.table);
      assert.deepEqual(column(values.nodes, "0").map(full), text.split(", ").map((x) => ({ re: Number(x), im: 0 })));
      assert.equal(values.search, `?n=${input.length}&values=${text.replaceAll(", ", ",")}`);
      // And the link reads back as the same state.
      const reopened = await open(values.search);
      assert.deepEqual(reopened.nodes, values.nodes);
      assert.equal(reopened.controls.values, text);
    });
  }
});

const axeSource = readFileSync(axePath, "utf8");

describe("axe-core finds nothing, and the page reads at each width without sideways scrolling", () => {
  for (const width of [390, 880]) {
    for (const [query, setUp] of [
      ["?n=8&input=impulse:1", async () => {}],
      ["?n=32&input=tone:2.5", async () => {
        await page.click("#next");
        await page.click("#next");
        await page.fill("#parameter", "abc");
      }],
    ]) {
      test(`${width} px, ${query}`, async () => {
        await page.setViewportSize({ width, height: 900 });
        await open(query);
        await setUp();
        await page.addScriptTag({ content: axeSource });
        const violations = await page.evaluate(async () => (await window.axe.run(document)).violations
          .map((v) => `${v.id}: ${v.nodes.map((node) => node.target.join(" ")).slice(0, 3).join(", ")}`));
        assert.deepEqual(violations, []);
        const layout = await page.evaluate(() => ({
          scrollWidth: document.documentElement.scrollWidth,
          clientWidth: document.documentElement.clientWidth,
          smallestFont: Math.min(...Array.from(document.querySelectorAll("body *"))
            .filter((element) => Array.from(element.childNodes).some((node) => node.nodeType === 3 && node.textContent.trim()))
            .filter((element) => element.getClientRects().length && !element.closest(".visually-hidden"))
            .map((element) => parseFloat(getComputedStyle(element).fontSize))),
        }));
        await page.screenshot({ path: path.join(temporary, `butterflies-${width}-${query.includes("32") ? 32 : 8}.png`), fullPage: true });
        assert.ok(layout.scrollWidth <= layout.clientWidth, `scrollWidth ${layout.scrollWidth} > ${layout.clientWidth}`);
        assert.ok(layout.smallestFont >= 11, `smallest text ${layout.smallestFont}px`);
        await page.setViewportSize({ width: 880, height: 1000 });
      });
    }
  }
});

// The layout shift while the page loads, with the WebAssembly held back so
// that the first paint comes before it: each state's rows, and a bad link's
// message, are in place at the first paint.
describe("nothing moves while the WebAssembly loads", () => {
  for (const [width, height] of [[390, 844], [880, 1000]]) {
    for (const query of ["", "?n=4&values=1,2-1i,0.5i,0", "?n=16&input=constant", "?n=16&input=cos:3&step=2", "?n=7",
      "?n=32&input=tone:2.5&step=6"]) {
      test(`${width} px, ${query || "no query"}`, async () => {
        const loading = harness.watched(await harness.context.newPage());
        try {
          await loading.setViewportSize({ width, height });
          await loading.route(/\.wasm$/, async (route) => {
            await new Promise((resolve) => setTimeout(resolve, 400));
            await route.fallback();
          });
          await loading.addInitScript(() => {
            window.shifts = [];
            new PerformanceObserver((list) => {
              for (const entry of list.getEntries()) {
                window.shifts.push(`${entry.value}: ${entry.sources.map((source) => source.node?.id || source.node?.nodeName).join(", ")}`);
              }
            }).observe({ type: "layout-shift", buffered: true });
          });
          await loading.goto(`${harness.base}butterflies.html${query}`);
          await loading.waitForSelector("body[data-ready]");
          // Two frames after the last change, what it moved has been laid out.
          await loading.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
          const measured = await loading.evaluate(() => ({
            shifts: window.shifts,
            firstPaint: performance.getEntriesByName("first-contentful-paint")[0]?.startTime,
            wasm: performance.getEntriesByType("resource").filter((entry) => entry.name.endsWith(".wasm")).map((entry) => entry.responseEnd),
          }));
          assert.ok(measured.firstPaint < Math.min(...measured.wasm), JSON.stringify(measured));
          assert.deepEqual(measured.shifts, []);
        } finally {
          await loading.close();
        }
      });
    }
  }
});

test("no request left 127.0.0.1, no console error, no dialog", () => {
  assert.ok(harness.requests.some((url) => new URL(url).pathname === "/butterflies.wasm"), "butterflies.wasm was not loaded");
  assert.deepEqual(harness.leaving, []);
  assert.deepEqual(harness.consoleErrors, []);
  assert.deepEqual(harness.dialogs, []);
});
