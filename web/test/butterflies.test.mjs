// The butterflies page in Debian's headless Chromium, served by serve.py on
// 127.0.0.1, against the native fft-trace:
//
//   node butterflies.test.mjs PAGE_DIR PYTHON FFT_TRACE FIGURE
//
// PAGE_DIR is build-wasm32/web, FFT_TRACE the fft-trace of a native build
// (build/tools/fft-trace), which prints every butterfly of the same fft, and
// FIGURE docs/butterflies.svg.  Screenshots go to a temporary directory of the
// test's own, kept (and named) when SPECTRUM_KEEP_SCREENSHOTS is set.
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
  [fftTrace, "build the native fft-trace first (cmake -S . -B build && cmake --build build --target fft-trace), or give its path with -DSPECTRUM_NATIVE_FFT_TRACE=..."],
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
          const expectedLines = printedLines(expectedColumns[c][i]);
          // To the printed decimals: the full value's, and the drawn text's.
          assert.deepEqual(printedLines(full(node)), expectedLines, where);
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
        assert.deepEqual(node.lines, printedLines(expectedColumns[c][i]), `stage ${stage}, x[${i}]`);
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
  const lines = columns.map((column) => column.map((texts) => texts.sort((a, b) => a.y - b.y).map((t) => t.content)));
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
  if (step >= 1 && step <= stageCount) {
    // The first butterfly of the stage is selected: its sum and twiddled
    // difference with the numbers of the columns before and after.
    const span = n / 2 ** (step - 1);
    const text = (stage, i) => column(nodes, stage)[i].lines.join("") || printedLines(full(column(nodes, stage)[i])).join("");
    const [a, b] = [text(String(step - 1), 0), text(String(step - 1), span / 2)];
    assert.ok(seen.arithmetic.includes(`x[0] ← a + b = (${a}) + (${b}) = ${text(String(step), 0)}`), seen.arithmetic);
    assert.ok(seen.arithmetic.includes(`x[${span / 2}] ← (a ${minus} b) × W = ((${a}) ${minus} (${b})) × (1) = ${text(String(step), span / 2)}`), seen.arithmetic);
    assert.ok(seen.arithmetic.includes(`θ = 2π·0/${span}`), seen.arithmetic);
  }
  if (step === stageCount + 1) {
    for (const pair of expected.exchanges) {
      const [i, j] = pair.split(",");
      assert.ok(seen.arithmetic.includes(`x[${i}] ↔ x[${j}]`), seen.arithmetic);
    }
  }
}

describe("stepping forward and back highlights each stage's butterflies, then the exchanges", () => {
  for (const [n, input] of [[8, "impulse:1"], [16, "cos:3"]]) {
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
      // Stepping does not change the URL.
      assert.equal((await shown()).search, `?n=${n}&input=${input}`);
    });
  }

  test("selecting a butterfly shows its arithmetic with its numbers and its angle", async () => {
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
  });

  // A step button pressed with the keyboard until it disables itself hands
  // the focus to one that still goes somewhere: [button, presses from "all
  // steps shown" at n = 8, the step status then, the button focused].
  const focusCases = [
    ["next", 5, /^Step 4 of 4: the reordering/, "previous"],
    ["previous", 4, /^Step 0 of 4: the input/, "next"],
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
  ["?n=8&input=cos:2", [2, 6], /cosine of 2 cycles lights up bins 2 and 6, each with n\/2 = 4: bin 2, 4[−+]0\.0000i, bin 6, 4[−+]0\.0000i\./],
  ["?n=16&input=sin:3", [3, 13], /sine of 3 cycles lights up bins 3 and 13, with −8i and \+8i: bin 3, −?0\.0000−8\.0000i, bin 13, −?0\.0000\+8\.0000i\./],
  ["?n=4&input=constant", [0], /bin 0 lights up with the sum of the samples, bin 0, 4,/],
  ["?n=32&input=alternating", [16], /bin 16 lights up, bin 16, 32;/],
  ["?n=8&input=tone:2.5", [2, 3, 5, 6], /2\.5 cycles lie between bins 2 and 3: .* most into the nearest, bin 2, .*bin 3/],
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

// ---- the URL and history -------------------------------------------------

describe("the URL holds the state, and Back and Forward restore the controls", () => {
  for (const [query, written] of [
    ["?input=impulse:1&n=8", "?n=8&input=impulse:1"],
    ["?n=32", "?n=32&input=impulse:1"],
    ["?n=16&input=tone:02.50", "?n=16&input=tone:2.5"],
    ["?values=1,2-1i,0.5i,0", "?n=4&values=1,2-1i,0.5i,0"],
    ["?n=4&values=1%2B1i, -i ,.5,3e-1", "?n=4&values=1%2B1i,-1i,0.5,0.3"],
    ["?n=8&input=tone:0.0000001", "?n=8&input=tone:0.0000001"],
    [`?n=8&input=tone:0.${"0".repeat(323)}5`, `?n=8&input=tone:0.${"0".repeat(323)}5`],
    ["?n=4&values=1e-7,0,0,-1e-7i", "?n=4&values=0.0000001,0,0,-0.0000001i"],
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
    ["?n=4&values=1,2,3,4", "values", "1e-7, 0, 0, 1.5e-8i", "?n=4&values=0.0000001,0,0,0.000000015i"],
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
  ["a time that is not a number", "?n=8&input=impulse:1", "parameter", "abc", /^t "abc" is not a whole number/],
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
      const before = await open(query);
      await page.fill(`#${field}`, text);
      const state = await shown();
      assert.equal(state.fieldMessages.length, 1, state.fieldMessages.join(" | "));
      assert.match(state.fieldMessages[0], message);
      assert.deepEqual(state.invalid, [{ id: field, describedBy: `${field}-message ${field}-hint` }]);
      assert.equal(state.pageMessage, "");
      assert.deepEqual(state.nodes, before.nodes);
      assert.equal(state.search, before.search);
      assert.equal(state.markup, 0);
      assert.equal(state.images, 0);
      // Mended, the field is taken and the message goes.
      await page.fill(`#${field}`, field === "values" ? before.controls.values.replace(/^1/, "2") : "3");
      const mended = await shown();
      assert.deepEqual(mended.fieldMessages, []);
      assert.deepEqual(mended.invalid, []);
      assert.notDeepEqual(mended.nodes, before.nodes);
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

  test("a size that the typed values do not fill is refused at the values field", async () => {
    const before = await open("?n=4&values=1,2,3,4");
    await page.selectOption("#size", "8");
    const state = await shown();
    assert.deepEqual(state.fieldMessages, ["There are 4 values: n = 8 takes 8."]);
    assert.deepEqual(state.nodes, before.nodes);
    assert.equal(state.search, "?n=4&values=1,2,3,4");
  });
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
  ["?n=8&input=tone:1e-7", /^F "1e-7" is not a number/],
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

test("keyboard only: choose a size, step, move through the graph and select a butterfly", async () => {
  await open("?n=8&input=impulse:1");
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
  assert.equal(await page.textContent("#node-readout"), `bin 3: ${printedLines(full(column(state.nodes, "out")[3])).join("")}`);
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

test("no request left 127.0.0.1, no console error, no dialog", () => {
  assert.ok(harness.requests.some((url) => new URL(url).pathname === "/butterflies.wasm"), "butterflies.wasm was not loaded");
  assert.deepEqual(harness.leaving, []);
  assert.deepEqual(harness.consoleErrors, []);
  assert.deepEqual(harness.dialogs, []);
});
