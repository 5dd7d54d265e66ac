// The own-signal page's pure code: its query, its names for files, its
// colour scale, its ticks, the spectrogram's text and the microphone's ring.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  checkSetting, commandLine, decibels, defaults, downloadName, livePoints, messageName, microphoneMessage, niceTicks,
  overlapFor, readQuery, SampleRing, segmentChoices, shortNumber, shownName, spectrogramSummary, viridis, writeQuery,
} from "../own.js";

const defaultQuery = "?window=hann&scale=amplitude&segment=4096&overlap=2048&channel=1";

function plain(message) {
  return (message ?? "").replace(/[\u2068\u2069]/g, "");
}

// A valid query and the one form it is written back in.
const valid = [
  ["", defaultQuery],
  [defaultQuery, defaultQuery],
  ["?window=rect", "?window=rect&scale=amplitude&segment=4096&overlap=2048&channel=1"],
  ["?scale=psd&window=flattop", "?window=flattop&scale=psd&segment=4096&overlap=2048&channel=1"],
  // The overlap follows the segment unless given.
  ["?segment=1024", "?window=hann&scale=amplitude&segment=1024&overlap=512&channel=1"],
  ["?segment=1024&overlap=0", "?window=hann&scale=amplitude&segment=1024&overlap=0&channel=1"],
  ["?segment=16&overlap=15", "?window=hann&scale=amplitude&segment=16&overlap=15&channel=1"],
  ["?segment=65536", "?window=hann&scale=amplitude&segment=65536&overlap=32768&channel=1"],
  // One spectrum: no overlap written.
  ["?segment=0", "?window=hann&scale=amplitude&segment=0&channel=1"],
  ["?channel=2&scale=power", "?window=hann&scale=power&segment=4096&overlap=2048&channel=2"],
  ["?channel=65535", "?window=hann&scale=amplitude&segment=4096&overlap=2048&channel=65535"],
  ["?segment=0004096&channel=+3", "?window=hann&scale=amplitude&segment=4096&overlap=2048&channel=3"],
];

for (const [query, written] of valid) {
  test(`reads ${JSON.stringify(query)} as ${written}`, () => {
    const read = readQuery(query);
    assert.equal(read.message, undefined);
    assert.deepEqual(read.faults, []);
    assert.equal(read.query, written);
    assert.equal(writeQuery(read.settings), written);
    assert.deepEqual(readQuery(written).settings, read.settings);
  });
}

// A parameter at fault: its message names it, the other parameters stand, and
// it takes its default.
const faulty = [
  ["?window=hanning", "window", 'The window "hanning" is not one of rect, hann, hamming, blackman, flattop.'],
  ["?window=Hann", "window", 'The window "Hann" is not one of'],
  ["?scale=db", "scale", 'The scale "db" is not one of amplitude, power, psd.'],
  ["?segment=1000", "segment", "The segment 1000 is not 0 (one spectrum) or a power of two from 16 to 262144."],
  ["?segment=8", "segment", "is not 0 (one spectrum) or a power of two"],
  ["?segment=524288", "segment", "The segment 524288 is outside 0 to 262144."],
  ["?segment=1e3", "segment", 'The segment "1e3" is not a whole number.'],
  ["?segment=-1024", "segment", "is outside 0 to 262144"],
  ["?overlap=4096", "overlap", "The overlap 4096 is outside 0 to 4095."],
  ["?overlap=2.5", "overlap", 'The overlap "2.5" is not a whole number.'],
  ["?segment=0&overlap=0", "overlap", "An overlap needs segments"],
  ["?channel=0", "channel", "The channel 0 is outside 1 to 65535."],
  ["?channel=65536", "channel", "outside 1 to 65535"],
  ["?channel=one", "channel", 'The channel "one" is not a whole number.'],
];

for (const [query, field, message] of faulty) {
  test(`refuses ${query} at ${field}`, () => {
    // Another parameter beside it, which must stand.
    const read = readQuery(query.includes("scale") ? query : `${query}&scale=power`);
    assert.equal(read.faults.length, 1);
    assert.equal(read.faults[0].field, field);
    assert.ok(plain(read.faults[0].message).includes(message), read.faults[0].message);
    if (field === "overlap") {
      assert.equal(read.settings.overlap, read.settings.segment === 0 ? 0 : read.settings.segment / 2);
    } else {
      assert.equal(read.settings[field], defaults[field]);
    }
    if (!query.includes("scale")) {
      assert.equal(read.settings.scale, "power", "the other parameters stand");
    }
  });
}

// Refusals of the query as a whole.
const refused = [
  ["?file=x.wav", 'The page has no parameter "file": only window, scale, segment, overlap, channel.'],
  ["?window=hann&window=rect", "The parameter window is given more than once."],
  ["?scale=", "The parameter scale is empty."],
  ["?window=\u202Ehann", "The URL holds U+202E"],
];

for (const [query, message] of refused) {
  test(`refuses the query ${JSON.stringify(query)}`, () => {
    assert.ok(plain(readQuery(query).message).startsWith(message), readQuery(query).message);
  });
}

test("a field's control character is refused, not echoed", () => {
  const checked = checkSetting("channel", "1\u202E");
  assert.ok(checked.message.includes("control character"));
  assert.ok(!checked.message.includes("\u202E"));
});

test("the segments offered are 0 and the powers of two from 16 to 262144", () => {
  assert.deepEqual(segmentChoices(), [0, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 131072, 262144]);
});

const overlaps = [
  // [new segment, old settings, overlap]
  [1024, { segment: 4096, overlap: 2048 }, 512],
  [8192, { segment: 4096, overlap: 2048 }, 4096],
  [8192, { segment: 4096, overlap: 100 }, 100],
  [64, { segment: 4096, overlap: 100 }, 32],
  [64, { segment: 4096, overlap: 64 }, 32],
  [4096, { segment: 0, overlap: 0 }, 2048],
  [0, { segment: 4096, overlap: 100 }, 0],
];

for (const [segment, old, overlap] of overlaps) {
  test(`segment ${old.segment} (overlap ${old.overlap}) to ${segment}: overlap ${overlap}`, () => {
    assert.equal(overlapFor(segment, old), overlap);
  });
}

const names = [
  ["take 1.wav", "\u2068take 1.wav\u2069"],
  ["evil\u202Eosw.wav", "\u2068evilU+202Eosw.wav\u2069"],
  ["a\u2067b.wav", "\u2068aU+2067b.wav\u2069"],
  ["zero\u200Bwidth\u00A0space.wav", "\u2068zeroU+200BwidthU+00A0space.wav\u2069"],
  ["line\nend.wav", "\u2068lineU+000Aend.wav\u2069"],
  ["<img src=x onerror=alert(1)>.wav", "\u2068<img src=x onerror=alert(1)>.wav\u2069"],
  [`${"x".repeat(50)}.wav`, `\u2068${"x".repeat(40)}…\u2069`],
];

for (const [name, shown] of names) {
  test(`the file name ${JSON.stringify(name)} is shown as ${JSON.stringify(shown)}`, () => {
    assert.equal(shownName(name), shown);
  });
}

test("the name in the C++'s messages has no isolates and fits its 256 bytes", () => {
  assert.equal(messageName("evil\u202Eosw.wav"), "evilU+202Eosw.wav");
  const long = "é".repeat(300);
  const written = messageName(long);
  assert.ok(new TextEncoder().encode(written).length < 256);
  assert.ok(written.endsWith("…"));
});

const downloads = [
  ["take 1.wav", "report", "take 1-spectrum.txt"],
  ["take 1.wav", "csv", "take 1-spectrum.csv"],
  ["archive.tar.wav", "csv", "archive.tar-spectrum.csv"],
  ["noext", "report", "noext-spectrum.txt"],
  [".wav", "report", "recording-spectrum.txt"],
  ["a/b\\c:d\u202E.wav", "csv", "a_b_c_d_-spectrum.csv"],
];

for (const [name, layout, file] of downloads) {
  test(`the ${layout} of ${JSON.stringify(name)} downloads as ${file}`, () => {
    assert.equal(downloadName(name, layout), file);
  });
}

test("the command line is spectrum-lab's for the same settings", () => {
  assert.equal(commandLine(defaults, "take.wav"),
    "spectrum-lab --input take.wav --window hann --segment 4096 --overlap 2048 --scale amplitude --format report");
  assert.equal(commandLine({ ...defaults, segment: 0, overlap: 0, channel: 2, scale: "psd", window: "rect" }, "it's mine.wav", "csv"),
    "spectrum-lab --input 'it'\\''s mine.wav' --channel 2 --window rect --scale psd --format csv");
});

test("viridis runs from its dark violet to its yellow, lighter at every step", () => {
  // The fit is within 5 of matplotlib's table in each of red, green and blue.
  const close = (actual, expected) => actual.every((c, i) => Math.abs(c - expected[i]) <= 5);
  assert.ok(close(viridis(0), [68, 1, 84]), String(viridis(0)));
  assert.ok(close(viridis(0.5), [33, 145, 140]), String(viridis(0.5)));
  assert.ok(close(viridis(1), [253, 231, 37]), String(viridis(1)));
  assert.deepEqual(viridis(-1), viridis(0));
  assert.deepEqual(viridis(2), viridis(1));
  assert.deepEqual(viridis(NaN), viridis(0));
  // Read in grey: the luminance (Rec. 709) rises with the level.
  let last = -1;
  for (let i = 0; i <= 100; i += 1) {
    const [r, g, b] = viridis(i / 100);
    const luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    assert.ok(luminance > last, `at ${i / 100}: ${luminance} after ${last}`);
    last = luminance;
  }
});

const ticks = [
  [0, 2560, 6, [0, 500, 1000, 1500, 2000, 2500]],
  [-120, 0, 6, [-120, -100, -80, -60, -40, -20, 0]],
  [0, 0.3, 3, [0, 0.1, 0.2, 0.3]],
  [0, 1, 4, [0, 0.5, 1]],
  [5, 5, 4, [5]],
];

for (const [low, high, count, expected] of ticks) {
  test(`ticks from ${low} to ${high}`, () => {
    assert.deepEqual(niceTicks(low, high, count), expected);
  });
}

const numbers = [
  [0, "0"],
  [440, "440"],
  [861.328125, "861.328"],
  [-0.58017012, "-0.58017"],
  [0.0001, "0.0001"],
  [0.0000123456789, "1.23457e-5"],
  [123456789, "123457000"],
  [2e9, "2.00000e+9"],
  [-Infinity, "-Infinity"],
];

for (const [value, text] of numbers) {
  test(`${value} is read out as ${text}`, () => {
    assert.equal(shortNumber(value), text);
  });
}

test("decibels of an amplitude and of a power", () => {
  assert.equal(decibels(10, "amplitude"), 20);
  assert.equal(decibels(10, "power"), 10);
  assert.equal(decibels(100, "psd"), 20);
  assert.equal(decibels(0, "power"), -Infinity);
});

test("the spectrogram's text says what it shows and the strongest frequency over time", () => {
  const columns = 20;
  const peakHz = Float64Array.from({ length: columns }, (_, c) => (c < 10 ? 440 : 880));
  const levels = Float32Array.from({ length: columns * 4 }, (_, i) => -100 + i);
  const text = spectrogramSummary({ columns, rows: 4, columnSeconds: 0.5, rowHz: 100, peakHz, levels }, 4);
  assert.ok(text.includes("0 to 10 s in 20 columns"), text);
  assert.ok(text.includes("0 to 400 Hz in 4 rows"), text);
  assert.ok(text.includes("from -100.0 dB (dark) to -21.0 dB (light)"), text);
  assert.ok(text.endsWith("The strongest frequency over time: 0 to 5 s: 440 Hz; 5 to 10 s: 880 Hz."), text);
  assert.ok(spectrogramSummary({ columns: 0, rows: 0, columnSeconds: 0, rowHz: 0, peakHz: [], levels: [] })
    .includes("empty"));
});

test("a span's strongest frequency is the one of most of its columns", () => {
  const peakHz = [100, 300, 300, 200];
  const text = spectrogramSummary({ columns: 4, rows: 1, columnSeconds: 1, rowHz: 1, peakHz, levels: [0, 0, 0, 0] }, 1);
  assert.ok(text.endsWith("0 to 4 s: 300 Hz."), text);
});

test("the ring gives the newest samples in time order, across its wrap", () => {
  const ring = new SampleRing(8);
  const target = new Float64Array(5);
  assert.equal(ring.latest(5, target), false);
  ring.push(Float32Array.from([1, 2, 3]));
  ring.push(Float32Array.from([4, 5, 6, 7]));
  assert.equal(ring.latest(5, target), true);
  assert.deepEqual(Array.from(target), [3, 4, 5, 6, 7]);
  ring.push(Float32Array.from([8, 9, 10]));
  ring.latest(5, target);
  assert.deepEqual(Array.from(target), [6, 7, 8, 9, 10]);
  // A chunk longer than the ring keeps its end.
  ring.push(Float32Array.from({ length: 20 }, (_, i) => 100 + i));
  const whole = new Float64Array(8);
  ring.latest(8, whole);
  assert.deepEqual(Array.from(whole), [112, 113, 114, 115, 116, 117, 118, 119]);
  assert.equal(ring.latest(9, new Float64Array(9)), false);
});

const microphone = [
  [{ name: "NotAllowedError" }, "https:", "The microphone was refused"],
  [{ name: "NotFoundError" }, "https:", "No microphone was found"],
  [{ name: "NotReadableError" }, "https:", "in use by another program"],
  [{ name: "AbortError", message: "it broke" }, "https:", "The microphone could not start: it broke."],
  [undefined, "http:", "This browser gives no microphone to this page"],
  [undefined, "file:", "The microphone needs the page served"],
];

for (const [error, protocol, message] of microphone) {
  test(`the microphone's message for ${error?.name ?? "no mediaDevices"} at ${protocol}`, () => {
    assert.ok(microphoneMessage(error, protocol).includes(message), microphoneMessage(error, protocol));
  });
}

test("a live frame has the segment's points, 4096 for one spectrum, within 256 to 65536", () => {
  assert.equal(livePoints({ segment: 0 }), 4096);
  assert.equal(livePoints({ segment: 1024 }), 1024);
  assert.equal(livePoints({ segment: 16 }), 256);
  assert.equal(livePoints({ segment: 65536 }), 65536);
  assert.equal(livePoints({ segment: 65536 }, 32768), 32768);
});
