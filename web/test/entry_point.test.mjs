// The page's entry point, spectrum-page.wasm, called through its exports
// under Node's WASI as the page's script calls them:
//
//   node entry_point.test.mjs spectrum-page.wasm report.sha256
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import { WASI } from "node:wasi";

const [modulePath, hashPath] = process.argv.slice(2);
if (!modulePath || !hashPath) {
  throw new Error("usage: entry_point.test.mjs spectrum-page.wasm report.sha256");
}
const module = await WebAssembly.compile(readFileSync(modulePath));
const programReportSha256 = readFileSync(hashPath, "latin1").trim().split(/\s+/)[0];

const header = "No. Freq      Power           Real            Image  \n";
const lineLength = 53;
const binCount = 512;
const tonesReportLength = header.length + binCount * lineLength;  // 27190

// A fresh instance, as the page opens it: a reactor, initialised once.
async function openEntryPoint() {
  const wasi = new WASI({ version: "preview1" });
  const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi.wasiImport });
  wasi.initialize(instance);
  const exports = instance.exports;
  const memory = () => exports.memory.buffer;
  return {
    exports,
    memory,
    setTones(tones) {
      const values = new Float32Array(memory(), exports.page_tones(), 2 * tones.length);
      tones.forEach((tone, i) => {
        values[2 * i] = tone.frequency;
        values[2 * i + 1] = tone.amplitude;
      });
    },
    // The report's bytes as text, or the -1 that page_compute returned.
    compute(tones, exactPi = 0, count = tones.length, hann = 0) {
      this.setTones(tones);
      const length = exports.page_compute(count, exactPi, hann);
      return length < 0 ? length : this.report(length);
    },
    report(length) {
      return Buffer.from(memory(), exports.page_report(), length).toString("latin1");
    },
    programTones() {
      const values = new Float32Array(memory(), exports.page_program_tones(), 2 * exports.page_program_tone_count());
      return Array.from({ length: values.length / 2 }, (_, i) => ({ frequency: values[2 * i], amplitude: values[2 * i + 1] }));
    },
  };
}

function sha256(text) {
  return createHash("sha256").update(text, "latin1").digest("hex");
}

const pad = (value) => String(value).padStart(4, " ");

// The report split into its lines, each checked for its bin number and
// frequency: the amplitudes that it prints for bins 0 ... 511.
function readReport(report) {
  assert.ok(report.startsWith(header), "the report starts with its header");
  assert.ok(report.endsWith("\n"), "the report ends with a whole line");
  const lines = report.slice(header.length, -1).split("\n");
  assert.equal(lines.length, binCount);
  return lines.map((line, k) => {
    const fields = line.split(",");
    assert.equal(fields.length, 5, `line ${k}: ${line}`);
    assert.equal(`${fields[0]},${fields[1]}`, `${pad(k)},${pad(5 * k)}`);
    return Number(fields[2]);
  });
}

// Eight tones on bins 20, 40, ..., 160, each of its own amplitude.
const eightTones = Array.from({ length: 8 }, (_, i) => ({ frequency: 100 * (i + 1), amplitude: 500 * (i + 1) }));

test("no tones give 512 lines of zeros, 27190 bytes", async () => {
  const entryPoint = await openEntryPoint();
  const report = entryPoint.compute([]);
  assert.equal(report.length, tonesReportLength);
  readReport(report);
  const lines = report.slice(header.length).match(/.*\n/g);
  lines.forEach((line, k) => assert.match(line, new RegExp(`^${pad(k)},${pad(5 * k)},    0\\.0000,( {9}| {8}-)0\\.0000,( {9}| {8}-)0\\.0000\\n$`)));
});

test("eight tones, the most the page takes, each give their peak", async () => {
  const entryPoint = await openEntryPoint();
  const report = entryPoint.compute(eightTones);
  assert.equal(report.length, tonesReportLength);
  const peaks = new Map(eightTones.map((tone) => [tone.frequency / 5, tone.amplitude]));
  readReport(report).forEach((magnitude, k) => {
    const expected = peaks.get(k) ?? 0;
    assert.ok(Math.abs(magnitude - expected) < 0.01, `bin ${k}: ${magnitude}, not ${expected}`);
  });
});

// The largest printed amplitudes that eight tones of 6000 give, found by
// scanning one frequency for all eight from 0 to 2560 Hz (in steps of
// 0.25 Hz, then 0.001 Hz around the peak): both in bin 0, both below the
// 2 * 48000 that bounds them, and more than 1.4 times the 48000 of eight
// tones on their bins.  Every line keeps its width.
const widestReports = [
  ["no window", 1.856, 0, 69528.7109],
  ["the Hann window", 2.207, 1, 83099.9297],
];

for (const [name, frequency, hann, amplitude] of widestReports) {
  test(`eight tones of 6000 at ${frequency} Hz, ${name}: bin 0 at ${amplitude}, every line its width`, async () => {
    const entryPoint = await openEntryPoint();
    const tones = Array.from({ length: 8 }, () => ({ frequency, amplitude: 6000 }));
    for (const exactPi of [0, 1]) {
      const report = entryPoint.compute(tones, exactPi, 8, hann);
      assert.equal(report.length, tonesReportLength);
      const amplitudes = readReport(report);
      assert.equal(amplitudes[0], amplitude);
      assert.equal(Math.max(...amplitudes), amplitude);
      assert.ok(amplitude < 2 * 8 * 6000 && amplitude > 1.4 * 8 * 6000);
      report.slice(header.length).match(/.*\n/g).forEach((line) => assert.equal(line.length, lineLength, line));
    }
  });
}

for (const count of [9, -1, 2 ** 31 - 1, -(2 ** 31)]) {
  test(`a tone count of ${count} is refused with -1`, async () => {
    const entryPoint = await openEntryPoint();
    entryPoint.setTones(eightTones);
    assert.equal(entryPoint.exports.page_compute(count, 0), -1);
  });
}

test("the program's tones give the program's report, again after other states", async () => {
  const entryPoint = await openEntryPoint();
  const programTones = entryPoint.programTones();
  const first = entryPoint.compute(programTones);
  assert.equal(sha256(first), programReportSha256);
  entryPoint.compute(eightTones, 1);
  entryPoint.compute([{ frequency: 1002.5, amplitude: 6000 }]);
  assert.equal(entryPoint.compute(programTones), first);
  assert.equal(entryPoint.compute(programTones), first);
});

// Each call must give back what it takes: a stream left open keeps its
// buffers, and memory then grows by 64 KiB pages as the calls go on.
test("memory stays as it was over 3000 calls", async () => {
  const entryPoint = await openEntryPoint();
  const states = [entryPoint.programTones(), eightTones, []];
  states.forEach((tones) => entryPoint.compute(tones));
  const before = entryPoint.memory().byteLength;
  for (let i = 0; i < 3000; ++i) {
    assert.equal(entryPoint.compute(states[i % states.length]).length, tonesReportLength);
  }
  assert.equal(entryPoint.memory().byteLength, before);
});

// sin(2 pi f / 5120 i) for the tone alone, in double precision, with the
// program's 2 pi; the C library's sin and V8's may differ in the last bit.
test("page_signal() holds the samples synthesised for the last state", async () => {
  const entryPoint = await openEntryPoint();
  const tone = { frequency: 1002.5, amplitude: 6000 };
  entryPoint.compute(entryPoint.programTones());
  entryPoint.compute([tone]);
  const count = entryPoint.exports.page_sample_count();
  const signal = new Float64Array(entryPoint.memory(), entryPoint.exports.page_signal(), 2 * count);
  const ratio = Math.fround(tone.frequency / 5120);
  for (let i = 0; i < count; ++i) {
    const expected = tone.amplitude * Math.sin(i * ratio * 6.28318530717959);
    assert.ok(Math.abs(signal[2 * i] - expected) <= 2 ** -51 * tone.amplitude, `sample ${i}: ${signal[2 * i]}, not ${expected}`);
    assert.ok(Object.is(signal[2 * i + 1], 0), `sample ${i}'s imaginary part is ${signal[2 * i + 1]}`);
  }
});

// Amplitudes far beyond what the page's controls allow widen the fields: a
// tone between bins spreads into every bin, so its report grows steadily with
// the amplitude.  These two give 32768 bytes, the most that the entry point
// returns, and 32769.
const largestThatFits = { frequency: 1002.5, amplitude: 1.406e13 };
const oneByteTooMany = { frequency: 1002.5, amplitude: 1.4065e13 };
const reportCapacity = 32768;

test("the largest report that fits is returned whole", async () => {
  const entryPoint = await openEntryPoint();
  const report = entryPoint.compute([largestThatFits]);
  assert.equal(report.length, reportCapacity);
  const magnitudes = new Float32Array(entryPoint.memory(), entryPoint.exports.page_magnitudes(), binCount);
  readReport(report).forEach((magnitude, k) => {
    assert.ok(Math.abs(magnitude - magnitudes[k]) <= 0.00005 + magnitudes[k] * 2 ** -52, `bin ${k}: ${magnitude}, not ${magnitudes[k]}`);
  });
});

for (const [name, tone] of [["a report one byte too long", oneByteTooMany], ["a tone of amplitude 1e30", { frequency: 1000, amplitude: 1e30 }]]) {
  test(`${name} gives -1 and leaves the last report`, async () => {
    const entryPoint = await openEntryPoint();
    const last = entryPoint.compute(entryPoint.programTones());
    assert.equal(entryPoint.compute([tone]), -1);
    assert.equal(entryPoint.report(last.length), last);
  });
}

// A sine on its bin is at -90 degrees, a cosine at 0, to the last bits of the
// transform with the exact pi: bin 511, the last that the report prints,
// included.
test("page_phases() holds each bin's phase in degrees, up to bin 511", async () => {
  const entry = await openEntryPoint();
  for (const [frequency, amplitude, bin, degrees] of [[50, 1000, 10, -90], [2555, 1000, 511, -90], [2555, -1000, 511, 90]]) {
    assert.equal(typeof entry.compute([{ frequency, amplitude }], 1), "string");
    const phases = new Float64Array(entry.memory(), entry.exports.page_phases(), binCount);
    assert.ok(Math.abs(phases[bin] - degrees) < 1e-9, `${frequency} Hz of ${amplitude}: bin ${bin} at ${phases[bin]} degrees`);
  }
});
