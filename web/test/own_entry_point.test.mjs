// The own-signal page's entry point, own.wasm, called through its exports
// under Node's WASI as the page's worker and script call them, against
// spectrum-lab of the same build run on the same files: the text to the
// byte, the values, the refusals in spectrum-lab's words; then the
// spectrogram, the envelope and the live frames on signals whose answer is
// known.  The WAV files are written by the test, in a directory of its own
// that it removes.
//
//   node own_entry_point.test.mjs own.wasm wasi-run spectrum-lab.wasm
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, test } from "node:test";
import { WASI } from "node:wasi";

const [modulePath, wasiRun, labPath] = process.argv.slice(2);
if (!modulePath || !wasiRun || !labPath) {
  throw new Error("usage: own_entry_point.test.mjs own.wasm wasi-run spectrum-lab.wasm");
}
const module = await WebAssembly.compile(readFileSync(modulePath));

const directory = mkdtempSync(path.join(os.tmpdir(), "own-entry-point-"));
const removeDirectory = () => rmSync(directory, { recursive: true, force: true });
process.on("exit", removeDirectory);
for (const [signal, status] of [["SIGINT", 130], ["SIGTERM", 143]]) {
  process.on(signal, () => process.exit(status));
}
after(removeDirectory);

// ---- WAV files, as the sample reader reads them ----

const le16 = (v) => { const b = Buffer.alloc(2); b.writeUInt16LE(v); return b; };
const le32 = (v) => { const b = Buffer.alloc(4); b.writeUInt32LE(v); return b; };
const chunk = (id, body) => Buffer.concat([Buffer.from(id, "latin1"), le32(body.length), body, Buffer.alloc(body.length % 2)]);
const riff = (...chunks) => chunk("RIFF", Buffer.concat([Buffer.from("WAVE"), ...chunks]));
const fmt = (tag, channels, rate, bits) =>
  chunk("fmt ", Buffer.concat([le16(tag), le16(channels), le32(rate), le32((rate * channels * bits) / 8),
    le16((channels * bits) / 8), le16(bits)]));

// Frames of channels (frames[i][c], full scale 1) in one of the reader's
// encodings, and the values it decodes them to.
const encodings = {
  pcm8: { tag: 1, bits: 8, put: (b, at, v) => b.writeUInt8(Math.round(v * 127) + 128, at),
    decoded: (v) => (Math.round(v * 127)) / 128 },
  pcm16: { tag: 1, bits: 16, put: (b, at, v) => b.writeInt16LE(Math.round(v * 32767), at),
    decoded: (v) => Math.round(v * 32767) / 32768 },
  pcm24: { tag: 1, bits: 24, put: (b, at, v) => b.writeIntLE(Math.round(v * 8388607), at, 3),
    decoded: (v) => Math.round(v * 8388607) / 8388608 },
  float32: { tag: 3, bits: 32, put: (b, at, v) => b.writeFloatLE(v, at), decoded: (v) => Math.fround(v) },
  float64: { tag: 3, bits: 64, put: (b, at, v) => b.writeDoubleLE(v, at), decoded: (v) => v },
};

function wav(encoding, rate, frames) {
  const { tag, bits, put } = encodings[encoding];
  const channels = frames[0].length;
  const size = bits / 8;
  const data = Buffer.alloc(frames.length * channels * size);
  frames.forEach((frame, i) => frame.forEach((v, c) => put(data, (i * channels + c) * size, v)));
  return riff(fmt(tag, channels, rate, bits), chunk("data", data));
}

// count frames at rate: a sum of [hertz, amplitude] tones in each channel.
function tones(count, rate, ...channels) {
  return Array.from({ length: count }, (_, i) =>
    channels.map((parts) => parts.reduce((sum, [hz, a]) => sum + a * Math.sin((2 * Math.PI * hz * i) / rate), 0)));
}

function writeFile(name, bytes) {
  writeFileSync(path.join(directory, name), bytes);
  return name;
}

// ---- own.wasm, as the worker opens it: /input preopened ----

async function openOwn() {
  const wasi = new WASI({ version: "preview1", preopens: { "/input": directory } });
  const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi.wasiImport });
  wasi.initialize(instance);
  const e = instance.exports;
  const bytes = () => new Uint8Array(e.memory.buffer);
  const put = (at, text) => {
    const encoded = Buffer.from(`${text}\0`, "utf8");
    assert.ok(encoded.length <= 256, `${text} fits in 256 bytes`);
    bytes().set(encoded, at);
  };
  const cString = (at) => {
    const all = bytes();
    const end = all.indexOf(0, at);
    return Buffer.from(all.subarray(at, end)).toString("latin1");
  };
  const copied = (Type, at, count) => Array.from(new Type(e.memory.buffer, at, count));
  return {
    e,
    analyse(file, s) {
      put(e.own_path(), `/input/${file}`);
      put(e.own_name(), file);
      return e.own_analyse(s.channel ?? 1, s.window, s.scale, s.layout, s.segment ?? 0, s.overlap ?? 0);
    },
    message: () => cString(e.own_message()),
    text: () => Buffer.from(e.memory.buffer, e.own_text(), e.own_text_length()).toString("latin1"),
    values: () => copied(Float64Array, e.own_values(), e.own_values_count()),
    spectrogram: () => {
      const columns = e.own_spectrogram_columns();
      const rows = e.own_spectrogram_rows();
      return { columns, rows, levels: copied(Float32Array, e.own_spectrogram(), columns * rows),
        peaks: copied(Float64Array, e.own_spectrogram_peak_hz(), columns),
        columnSeconds: e.own_spectrogram_column_seconds(), rowHz: e.own_spectrogram_row_hz() };
    },
    envelope: () => {
      const count = e.own_envelope_count();
      return { count, min: copied(Float32Array, e.own_envelope_min(), count),
        max: copied(Float32Array, e.own_envelope_max(), count), bucketSeconds: e.own_envelope_bucket_seconds() };
    },
    live(samples, window, scale, rate) {
      new Float64Array(e.memory.buffer, e.own_live_samples(), samples.length).set(samples);
      return e.own_live(samples.length, window, scale, rate);
    },
  };
}

const own = await openOwn();

// ---- spectrum-lab of the same build, under the same runner ----

const windowNames = ["rect", "hann", "hamming", "blackman", "flattop"];
const scaleNames = ["amplitude", "power", "psd"];
const layoutNames = ["report", "csv"];
const labWait = 300000;

// spectrum-lab --input FILE with the settings, in the files' directory, so
// that it names the file as own_name() gives it.
function lab(what, file, s) {
  const args = ["--input", file, "--window", windowNames[s.window], "--scale", scaleNames[s.scale],
    "--format", layoutNames[s.layout]];
  if (s.segment) {
    args.push("--segment", String(s.segment), "--overlap", String(s.overlap));
  }
  if (s.channel) {
    args.push("--channel", String(s.channel));
  }
  const run = spawnSync(process.execPath, [wasiRun, labPath, ...args],
    { cwd: directory, encoding: "latin1", timeout: labWait, maxBuffer: 1 << 28 });
  if (run.error) {
    assert.fail(`${what}: spectrum-lab ${args.join(" ")} did not finish within ${labWait / 1000} s (${run.error.message}); `
      + `it wrote ${JSON.stringify(run.stderr)}`);
  }
  return run;
}

// The third and second fields of each line after the header.
function printedColumns(text) {
  const lines = text.slice(text.indexOf("\n") + 1, -1).split("\n");
  return { values: lines.map((line) => Number(line.split(",")[2])), frequencies: lines.map((line) => Number(line.split(",")[1])) };
}

const sameBits = (a, b) => a.length === b.length && a.every((v, i) => Object.is(v, b[i]));

// ---- The text and the values against spectrum-lab ----

const [rect, hann, hamming, blackman, flattop] = [0, 1, 2, 3, 4];
const [amplitude, power, psd] = [0, 1, 2];
const [report, csv] = [0, 1];

const toneFile = writeFile("tone 16.wav", wav("pcm16", 8000, tones(6000, 8000, [[1000, 0.5], [2512.5, 0.125]])));
const stereoFile = writeFile("stereo.wav",
  wav("float32", 44100, tones(5000, 44100, [[440, 0.25]], [[3000, 0.5], [12000, 0.01]])));
const eightBitFile = writeFile("eight.wav", wav("pcm8", 11025, tones(4000, 11025, [[1500, 0.75]])));
const deepFile = writeFile("deep.wav", wav("pcm24", 48000, tones(9000, 48000, [[997, 0.3], [5000, 0.3]])));
const doubleFile = writeFile("double.wav", wav("float64", 22050, tones(3000, 22050, [[100, 0.9]])));
const longestSegment = own.e.own_longest_segment();
const shortestSegment = own.e.own_shortest_segment();
const longFile = writeFile("long.wav", wav("pcm16", 8000, tones(longestSegment + 100, 8000, [[250, 0.5]])));

// [what, file, settings, channels, samples, rate]
const agreeing = [
  ["one spectrum, hann, amplitude, report", toneFile, { window: hann, scale: amplitude, layout: report }, 1, 6000, 8000],
  ["one spectrum, rect, psd, csv", toneFile, { window: rect, scale: psd, layout: csv }, 1, 6000, 8000],
  ["segments, channel 2, hann, power, csv", stereoFile,
    { channel: 2, window: hann, scale: power, layout: csv, segment: 512, overlap: 256 }, 2, 5000, 44100],
  ["segments, channel 1, flattop, amplitude, report", stereoFile,
    { channel: 1, window: flattop, scale: amplitude, layout: report, segment: 256, overlap: 0 }, 2, 5000, 44100],
  ["8-bit, blackman, psd, report, overlap near the segment", eightBitFile,
    { window: blackman, scale: psd, layout: report, segment: 1024, overlap: 1000 }, 1, 4000, 11025],
  ["24-bit, hamming, amplitude, csv", deepFile, { window: hamming, scale: amplitude, layout: csv }, 1, 9000, 48000],
  ["64-bit float, the shortest segment", doubleFile,
    { window: rect, scale: power, layout: csv, segment: shortestSegment, overlap: shortestSegment - 1 }, 1, 3000, 22050],
  ["the longest segment", longFile,
    { window: hann, scale: amplitude, layout: csv, segment: longestSegment, overlap: 0 }, 1, longestSegment + 100, 8000],
];

for (const [what, file, settings, channels, samples, rate] of agreeing) {
  test(`${what}: the text is spectrum-lab's, the values its column`, () => {
    const status = own.analyse(file, settings);
    assert.equal(status, 0, `${what}: ${own.message()}`);
    assert.equal(own.message(), "");
    const run = lab(what, file, settings);
    assert.equal(run.status, 0, `${what}: spectrum-lab: ${run.stderr}`);
    const text = own.text();
    assert.ok(text.length > 100, `${what}: a text of ${text.length} bytes`);
    assert.ok(text === run.stdout, `${what}: own_text() differs from spectrum-lab's output`);
    assert.deepEqual([own.e.own_channels(), own.e.own_sample_count(), own.e.own_rate()], [channels, samples, rate]);
    const values = own.values();
    const printed = printedColumns(text);
    assert.equal(values.length, printed.values.length, `${what}: one value for each line`);
    assert.equal(own.e.own_bin_hz(), printed.frequencies[1], `${what}: the step of the frequencies`);
    if (settings.layout === csv) {
      assert.ok(sameBits(values, printed.values), `${what}: own_values() are not the CSV's column`);
    }
  });
}

// ---- Refusals: spectrum-lab's words, and the last good state kept ----

// [what, file name, bytes, settings]: refused by both, in the same words
// and with spectrum-lab's exit status.
const refusedAlike = [
  ["a RIFF file that is not WAVE", "riff.wav", chunk("RIFF", Buffer.from("AVI LIST")), {}],
  ["a fmt chunk cut short", "short fmt.wav", Buffer.concat([Buffer.from("RIFF"), le32(20), Buffer.from("WAVEfmt "), le32(16), le16(1)]), {}],
  ["an empty data chunk", "empty.wav", riff(fmt(1, 1, 8000, 16), chunk("data", Buffer.alloc(0))), {}],
  ["ADPCM", "adpcm.wav", riff(fmt(2, 1, 8000, 4), chunk("data", Buffer.alloc(64))), {}],
  ["12-bit PCM", "twelve.wav", riff(fmt(1, 1, 8000, 12), chunk("data", Buffer.alloc(64))), {}],
  ["a data chunk longer than the file", "cut.wav",
    Buffer.concat([riff(fmt(1, 1, 8000, 16)), Buffer.from("data"), le32(4000), Buffer.alloc(100)]), {}],
  ["a channel the file lacks", "mono é.wav", wav("pcm16", 8000, tones(100, 8000, [[100, 0.5]])), { channel: 2 }],
  ["fewer samples than one segment", "short.wav", wav("pcm16", 8000, tones(100, 8000, [[100, 0.5]])),
    { segment: 1024, overlap: 512 }],
  ["one sample", "one.wav", wav("pcm16", 8000, [[0.5]]), {}],
  ["a rate above 384000 Hz", "fast.wav", wav("pcm16", 400000, tones(100, 400000, [[100, 0.5]])), {}],
  ["a NaN sample", "nan.wav", wav("float32", 8000, [[0.5], [NaN], [0.25]]), {}],
];

// The state of the last good analysis, as the page shows it.
function state() {
  return { text: own.text(), values: own.values(), spectrogram: own.spectrogram(), envelope: own.envelope(),
    facts: [own.e.own_rate(), own.e.own_channels(), own.e.own_sample_count(), own.e.own_bin_hz()] };
}

for (const [what, name, bytes, extra] of refusedAlike) {
  test(`${what}: refused in spectrum-lab's words, the last good analysis kept`, () => {
    const settings = { window: hann, scale: amplitude, layout: csv, ...extra };
    assert.equal(own.analyse(toneFile, { window: hann, scale: power, layout: csv, segment: 256, overlap: 128 }), 0);
    const good = state();
    writeFile(name, bytes);
    const status = own.analyse(name, settings);
    const run = lab(what, name, settings);
    assert.notEqual(run.status, 0, `${what}: spectrum-lab took it: ${run.stderr}`);
    assert.equal(own.message(), run.stderr.replace(/^spectrum-lab: /, "").replace(/\n$/, ""), what);
    assert.equal(status, run.status, `${what}: the status`);
    assert.deepEqual(state(), good, `${what}: the last good analysis is what the exports show`);
  });
}

// Refused by the page alone: [what, file name, bytes or null, settings, message].
const most = own.e.own_most_one_spectrum_samples();
const refusedByThePage = [
  ["a text file of numbers", "numbers.wav", Buffer.from("0.5\n-0.5\n0.25\n"), {},
    '"numbers.wav": not a WAV file (it does not begin with "RIFF")'],
  ["an empty file", "nothing.wav", Buffer.alloc(0), {}, '"nothing.wav": not a WAV file (it does not begin with "RIFF")'],
  ["a file that is not there", "absent.wav", null, {}, '"absent.wav": cannot open: No such file or directory'],
  ["more samples than one spectrum takes here", "many.wav",
    riff(fmt(1, 1, 8000, 8), chunk("data", Buffer.alloc(most + 1, 128))), {},
    `"many.wav": more than ${most} samples for one spectrum in the page: average over segments`],
  ["a segment past the longest", toneFile, null, { segment: 2 * longestSegment, overlap: 0 },
    `--segment ${2 * longestSegment}: not a power of two from ${shortestSegment} to ${longestSegment}`],
  ["a segment below the shortest", toneFile, null, { segment: shortestSegment / 2, overlap: 0 },
    `--segment ${shortestSegment / 2}: not a power of two from ${shortestSegment} to ${longestSegment}`],
  ["a segment that is no power of two", toneFile, null, { segment: 1000, overlap: 0 },
    `--segment 1000: not a power of two from ${shortestSegment} to ${longestSegment}`],
  ["an overlap of the whole segment", toneFile, null, { segment: 256, overlap: 256 }, "--overlap 256: not below the segment's 256 samples"],
  ["a negative overlap", toneFile, null, { segment: 256, overlap: -1 }, '--overlap "-1": not within 0 to 255'],
  ["channel 0", toneFile, null, { channel: 0 }, '--channel "0": not within 1 to 65535'],
  ["window 5", toneFile, null, { window: 5 }, "window 5, scale 0, layout 1: expected 0 to 4, 0 to 2, 0 to 1"],
  ["scale 3", toneFile, null, { scale: 3 }, "window 1, scale 3, layout 1: expected 0 to 4, 0 to 2, 0 to 1"],
];

for (const [what, name, bytes, extra, message] of refusedByThePage) {
  test(`${what}: refused with the page's message, the last good analysis kept`, () => {
    assert.equal(own.analyse(deepFile, { window: blackman, scale: psd, layout: report }), 0);
    const good = state();
    if (bytes) {
      writeFile(name, bytes);
    }
    const status = own.analyse(name, { window: hann, scale: amplitude, layout: csv, ...extra });
    assert.notEqual(status, 0, what);
    assert.equal(own.message(), message, what);
    assert.deepEqual(state(), good, `${what}: the last good analysis is what the exports show`);
  });
}

test("the bounds the page states are within spectrum-lab's", () => {
  const powerOfTwo = (n) => Number.isInteger(n) && n > 0 && (n & (n - 1)) === 0;
  assert.ok(powerOfTwo(most) && most <= 2 ** 24, `one spectrum: ${most}`);
  assert.ok(powerOfTwo(shortestSegment) && shortestSegment >= 2, `shortest segment: ${shortestSegment}`);
  assert.ok(powerOfTwo(longestSegment) && longestSegment <= 2 ** 24 && shortestSegment < longestSegment);
  assert.equal(own.e.own_longest_live(), 65536);
  assert.ok(own.e.own_largest_file_bytes() >= 2 ** 20 && own.e.own_largest_file_bytes() <= 2 ** 32);
});

// ---- The spectrogram ----

// 1000 Hz for the first half, 2000 Hz for the second, at half of full scale,
// on the bins of every segment length below.
const rate = 8000;
const changing = Array.from({ length: 300000 }, (_, i) => [0.5 * Math.sin((2 * Math.PI * (i < 150000 ? 1000 : 2000) * i) / rate)]);
changing[123457] = [1];
changing[200001] = [-1];
const changingFile = writeFile("changing.wav", wav("pcm16", rate, changing));
const duration = changing.length / rate;

// [what, settings, its segments' length and hop]
const spectrograms = [
  ["segments of 256, merged four to a column", { segment: 256, overlap: 128 }, 256, 128],
  ["one spectrum: segments of 1024, half overlapping", { segment: 0 }, 1024, 512],
  ["segments of 4096, bins averaged four to a row", { segment: 4096, overlap: 0 }, 4096, 4096],
];

for (const [what, extra, n, hop] of spectrograms) {
  test(`spectrogram, ${what}: bounded, in time order, on the tone`, () => {
    assert.equal(own.analyse(changingFile, { window: hann, scale: power, layout: csv, ...extra }), 0, own.message());
    const s = own.spectrogram();
    const segments = Math.floor((changing.length - n) / hop) + 1;
    assert.ok(s.columns <= 1024 && s.columns >= Math.min(segments, 513), `${what}: ${s.columns} columns of ${segments} segments`);
    const perColumn = Math.ceil(segments / s.columns);
    assert.equal(s.columnSeconds, (perColumn * hop) / rate, what);
    const group = Math.max(1, n / 2 / 512);
    assert.equal(s.rows, n / 2 / group, what);
    assert.equal(s.rowHz, (group * rate) / n, what);
    const halfway = duration / 2;
    s.peaks.forEach((hz, c) => {
      const start = c * s.columnSeconds;
      const end = start + s.columnSeconds + n / rate;
      const tone = end < halfway ? 1000 : start > halfway ? 2000 : null;
      if (tone !== null) {
        assert.ok(Math.abs(hz - tone) <= s.rowHz / 2, `${what}: column ${c} at ${start} s peaks at ${hz} Hz, not ${tone}`);
      }
    });
    // A tone of amplitude A on a bin: A^2 / 2 on the power scale, -9.03 dB.
    // With bins averaged in fours, hann's two neighbours of a quarter of its
    // power each share the row with it and one of them: 0.125 (1 + 1/4) / 4.
    const first = s.levels.slice(0, s.rows);
    const strongest = Math.max(...first);
    const expected = 10 * Math.log10(group === 1 ? 0.125 : (0.125 * 1.25) / group);
    assert.ok(Math.abs(strongest - expected) < 0.1, `${what}: the tone at ${strongest} dB, not ${expected}`);
    assert.ok(first[Math.round(3000 / s.rowHz)] < -60, `${what}: 3000 Hz at ${first[Math.round(3000 / s.rowHz)]} dB`);
  });
}

test("spectrogram of silence: every level at the floor of -200 dB", () => {
  writeFile("silence.wav", wav("pcm16", 8000, Array.from({ length: 5000 }, () => [0])));
  assert.equal(own.analyse("silence.wav", { window: hann, scale: amplitude, layout: csv, segment: 512, overlap: 256 }), 0);
  const s = own.spectrogram();
  assert.equal(s.columns, Math.floor((5000 - 512) / 256) + 1);
  assert.ok(s.levels.length === s.columns * 256 && s.levels.every((level) => level === -200), "levels of silence");
});

// ---- The envelope ----

test("envelope: bounded buckets that hold the samples' extremes where they are", () => {
  assert.equal(own.analyse(changingFile, { window: rect, scale: amplitude, layout: csv, segment: 1024, overlap: 0 }), 0);
  const { count, min, max, bucketSeconds } = own.envelope();
  const perBucket = bucketSeconds * rate;
  assert.ok(count <= 2048 && count > 1024, `${count} buckets`);
  assert.ok(count * perBucket >= changing.length && (count - 1) * perBucket < changing.length, `${count} of ${perBucket}`);
  const decoded = (i) => Math.fround(encodings.pcm16.decoded(changing[i][0]));
  const loudest = Math.floor(123457 / perBucket);
  const lowest = Math.floor(200001 / perBucket);
  assert.equal(max[loudest], decoded(123457));
  assert.equal(min[lowest], decoded(200001));
  const tonePeak = Math.fround(encodings.pcm16.decoded(0.5));
  max.forEach((m, b) => b !== loudest && assert.ok(m <= tonePeak && m > 0.45, `bucket ${b}: max ${m}`));
  min.forEach((m, b) => b !== lowest && assert.ok(m >= -tonePeak && m < -0.45, `bucket ${b}: min ${m}`));
});

test("envelope of a short file: one bucket a sample", () => {
  const frames = [[0.25], [-0.5], [1], [0], [-1]];
  writeFile("five.wav", wav("float64", 1000, frames));
  assert.equal(own.analyse("five.wav", { window: rect, scale: amplitude, layout: csv }), 0);
  const { count, min, max, bucketSeconds } = own.envelope();
  assert.deepEqual([count, bucketSeconds], [5, 0.001]);
  assert.deepEqual(min, frames.map(([v]) => v));
  assert.deepEqual(max, frames.map(([v]) => v));
});

// ---- Live frames: the same analysis as a file of the same samples ----

const liveRate = 48000;
const liveSamples = Array.from({ length: 4096 }, (_, i) =>
  0.25 * Math.sin((2 * Math.PI * 1000 * i) / liveRate) + 0.01 * Math.sin(i * 1.7));
const liveFile = writeFile("live.wav", wav("float64", liveRate, liveSamples.map((v) => [v])));

for (const [window, scale] of [[rect, amplitude], [hann, power], [flattop, psd], [blackman, amplitude]]) {
  test(`live, ${windowNames[window]} and ${scaleNames[scale]}: the values of the same samples in a file`, async () => {
    assert.equal(own.analyse(liveFile, { window, scale, layout: csv }), 0, own.message());
    const fromFile = own.values();
    const binHz = own.e.own_bin_hz();
    const live = await openOwn();
    assert.equal(live.live(liveSamples, window, scale, liveRate), fromFile.length);
    assert.ok(sameBits(live.values(), fromFile), "own_live's values are own_analyse's");
    assert.equal(live.e.own_bin_hz(), binHz);
    // The same module, after a live frame, shows the next analysis's values.
    assert.equal(live.analyse(toneFile, { window: rect, scale: power, layout: csv }), 0);
    assert.equal(live.values().length, 8192 / 2 + 1, "the 6000 samples' 4097 values");
  });
}

test("live frames refuse counts and settings outside their bounds, with -1", () => {
  const tone = (count) => liveSamples.slice(0, count);
  for (const [what, samples, window, scale, frameRate] of [
    ["128 samples", tone(128), hann, amplitude, liveRate],
    ["1000 samples", tone(1000), hann, amplitude, liveRate],
    ["window 5", tone(256), 5, amplitude, liveRate],
    ["scale -1", tone(256), hann, -1, liveRate],
    ["rate 0", tone(256), hann, amplitude, 0],
    ["rate 384001", tone(256), hann, amplitude, 384001],
  ]) {
    assert.equal(own.live(samples, window, scale, frameRate), -1, what);
  }
  assert.equal(own.e.own_live(131072, hann, amplitude, liveRate), -1, "131072 samples");
  assert.equal(own.live(tone(256), hann, amplitude, liveRate), 128, "256 samples");
});
