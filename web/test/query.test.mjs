// The page's query: read, checked and written back by readQuery().
import assert from "node:assert/strict";
import { test } from "node:test";

import { readQuery, writeQuery } from "../page.js";

const programTones = [
  { frequency: 50, amplitude: 1000 },
  { frequency: 2500, amplitude: 2000 },
  { frequency: 2550, amplitude: 3000 },
];
const programQuery = "?tones=50:1000,2500:2000,2550:3000&pi=3.14159";
const eight = Array.from({ length: 8 }, (_, i) => `${100 * (i + 1)}:1`).join(",");

// A valid query and the one form it is written back in.
const valid = [
  ["", programQuery],
  ["?", programQuery],
  [programQuery, programQuery],
  ["?pi=exact", "?tones=50:1000,2500:2000,2550:3000&pi=exact"],
  ["?tones=1000:1000", "?tones=1000:1000&pi=3.14159"],
  ["?pi=exact&tones=1002.50:1000", "?tones=1002.5:1000&pi=exact"],
  ["?tones=0:0,2560:6000", "?tones=0:0,2560:6000&pi=3.14159"],
  ["?tones=.5:1.", "?tones=0.5:1&pi=3.14159"],
  ["?tones=007:0100", "?tones=7:100&pi=3.14159"],
  ["?tones=1000%3A1000%2C2000%3A1", "?tones=1000:1000,2000:1&pi=3.14159"],
  [`?tones=${eight}`, `?tones=${eight}&pi=3.14159`],
  ["?tones=1000:1000#fragment", "?tones=1000:1000&pi=3.14159"],
];

for (const [query, written] of valid) {
  test(`reads ${JSON.stringify(query)} as ${written}`, () => {
    const read = readQuery(query.replace(/#.*/, ""), programTones);
    assert.equal(read.message, undefined);
    assert.equal(read.query, written);
    assert.equal(writeQuery(read.state), written);
    // What it writes reads back as the same state.
    assert.deepEqual(readQuery(written, programTones).state, read.state);
  });
}

test("a missing tones parameter gives the program's tones, as numbers", () => {
  assert.deepEqual(readQuery("?pi=3.14159", programTones).state, { tones: programTones, exactPi: false });
});

// A query that is refused, and the message that says why.
const invalid = [
  ["?tones=abc:1000", /^Tone 1: the frequency "abc" is not a number\.$/],
  ["?tones=1000:abc", /^Tone 1: the amplitude "abc" is not a number\.$/],
  ["?tones=1e3:1000", /frequency "1e3" is not a number/],
  ["?tones=0x10:1000", /frequency "0x10" is not a number/],
  ["?tones=+5:1000", /frequency " 5" is not a number/],
  ["?tones=Infinity:1", /"Infinity" is not a number/],
  ["?tones=1000:1000,NaN:1", /^Tone 2: the frequency "NaN" is not a number/],
  ["?tones=2560.01:1000", /^Tone 1: the frequency 2560\.01 Hz is outside 0 to 2560 Hz\.$/],
  ["?tones=-0:1000", /frequency -0 Hz is outside 0 to 2560 Hz/],
  ["?tones=1000:-1", /^Tone 1: the amplitude -1 is negative/],
  ["?tones=1000:6000.001", /amplitude 6000\.001 is larger than 6000/],
  [`?tones=${eight},900:1`, /^There are 9 tones: the page takes at most 8\.$/],
  ["?tones=", /^The parameter tones is empty\.$/],
  ["?tones", /^The parameter tones is empty\.$/],
  ["?pi=", /^The parameter pi is empty\.$/],
  ["?tones=1000:1&tones=1000:1", /^The parameter tones is given more than once\.$/],
  ["?pi=exact&pi=3.14159", /^The parameter pi is given more than once\.$/],
  ["?pi=3.14", /^pi is "3\.14": it must be 3\.14159 \(the program's\) or exact\.$/],
  ["?pi=EXACT", /^pi is "EXACT"/],
  ["?tones=1000:1,,2000:1", /^Tone 2 is empty\.$/],
  ["?tones=1000:1,", /^Tone 2 is empty\.$/],
  ["?tones=1000", /^Tone 1, "1000", is not frequency:amplitude\.$/],
  ["?tones=1000:1:2", /is not frequency:amplitude/],
  ["?tones=1000:", /^Tone 1: the amplitude is empty\.$/],
  ["?tones=%20100:1", /frequency " 100" is not a number/],
  ["?Tones=1000:1", /^The page has no parameter "Tones": only tones and pi\.$/],
  ["?tones=<img src=x onerror=alert(1)>:1", /frequency "<img src=x onerror=alert\(1\)>" is not a number/],
  [`?tones=${"9".repeat(100)}:1`, /frequency 9{40}… Hz is outside/],
];

for (const [query, message] of invalid) {
  test(`refuses ${JSON.stringify(query)}`, () => {
    const read = readQuery(query, programTones);
    assert.match(read.message ?? "", message);
    assert.equal(read.state, undefined);
  });
}
