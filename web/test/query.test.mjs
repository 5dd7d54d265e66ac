// The page's query: read, checked and written back by readQuery() and
// writeQuery().
import assert from "node:assert/strict";
import { test } from "node:test";

import { checkTones, readQuery, readTexts, reportColumns, toneTexts, writeQuery } from "../page.js";
import { decimalText } from "../text.js";

const programTones = [
  { frequency: 50, amplitude: 1000 },
  { frequency: 2500, amplitude: 2000 },
  { frequency: 2550, amplitude: 3000 },
];
const programQuery = "?tones=50:1000,2500:2000,2550:3000&pi=3.14159";
const eight = Array.from({ length: 8 }, (_, i) => `${100 * (i + 1)}:1`).join(",");

// A message as it reads on the page, where each echoed value, set between
// U+2068 and U+2069, is shown in a <bdi> of its own.
function plain(message) {
  return (message ?? "").replace(/[\u2068\u2069]/g, "");
}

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
  ["?tones=0.0000001:0.0000001", "?tones=0.0000001:0.0000001&pi=3.14159"],
  ["?window=hann", `${programQuery}&window=hann`],
  ["?window=rectangular", programQuery],
  ["?window=hann&pi=exact&tones=1000:1", "?tones=1000:1&pi=exact&window=hann"],
  ["?scale=db", `${programQuery}&scale=db`],
  ["?scale=linear", programQuery],
  ["?scale=db&window=hann&tones=1000:1&pi=exact", "?tones=1000:1&pi=exact&window=hann&scale=db"],
  // Spaces around a number are ignored, as in a field; a + in a query is a
  // space.
  ["?tones=1000%20:1000", "?tones=1000:1000&pi=3.14159"],
  ["?tones=%20%20100:%201%20", "?tones=100:1&pi=3.14159"],
  ["?tones=+5:1000", "?tones=5:1000&pi=3.14159"],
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
  assert.deepEqual(readQuery("?pi=3.14159", programTones).state,
    { tones: programTones, exactPi: false, window: "rectangular", scale: "linear" });
});

// The links that the page and its documents write, and the state each
// stands for, field by field.
const program = { tones: programTones, exactPi: false, window: "rectangular", scale: "linear" };
const links = [
  ["", program],
  [programQuery, program],
  ["?tones=1002.5:1000&pi=exact&window=hann&scale=db",
    { tones: [{ frequency: 1002.5, amplitude: 1000 }], exactPi: true, window: "hann", scale: "db" }],
  ["?tones=50:1000,2500:2000,2550:3000&pi=exact", { ...program, exactPi: true }],
  ["?tones=1000:1000&pi=3.14159&window=hann", { ...program, tones: [{ frequency: 1000, amplitude: 1000 }], window: "hann" }],
  ["?tones=0:0,2560:6000&pi=3.14159&scale=db",
    { ...program, tones: [{ frequency: 0, amplitude: 0 }, { frequency: 2560, amplitude: 6000 }], scale: "db" }],
  ["?tones=0.5:1,0.0000001:0.0000001&pi=3.14159",
    { ...program, tones: [{ frequency: 0.5, amplitude: 1 }, { frequency: 1e-7, amplitude: 1e-7 }] }],
  [`?tones=${eight}&pi=3.14159`, { ...program, tones: Array.from({ length: 8 }, (_, i) => ({ frequency: 100 * (i + 1), amplitude: 1 })) }],
];

for (const [link, state] of links) {
  test(`the link ${JSON.stringify(link)} stands for its state`, () => {
    assert.deepStrictEqual(readQuery(link, programTones).state, state);
  });
}

// The tones' fields as typed: the tones they give, and each field at fault
// standing at its value in the last valid state.
const last = [{ frequency: 50, amplitude: 1000 }, { frequency: 2500, amplitude: 2000 }];
const fieldTexts = [
  ["valid fields", [["60", " 900 "], ["2500.5", "0"]], [{ frequency: 60, amplitude: 900 }, { frequency: 2500.5, amplitude: 0 }], []],
  ["a field at fault", [["60", "12a"], ["2500", "2000"]], [{ frequency: 60, amplitude: 1000 }, { frequency: 2500, amplitude: 2000 }],
    [{ tone: 0, field: "amplitude", message: 'Tone 1: the amplitude "12a" is not a number.' }]],
  ["a field at fault in each tone", [["2561", "1"], ["", "-1"]], [{ frequency: 50, amplitude: 1 }, { frequency: 2500, amplitude: 2000 }],
    [{ tone: 0, field: "frequency", message: "Tone 1: the frequency 2561 Hz is outside 0 to 2560 Hz." },
      { tone: 1, field: "frequency", message: "Tone 2: the frequency is empty." },
      { tone: 1, field: "amplitude", message: "Tone 2: the amplitude -1 is negative: it must be from 0 to 6000." }]],
];

for (const [name, fields, tones, faults] of fieldTexts) {
  test(`readTexts: ${name}`, () => {
    const read = readTexts(fields.map(([frequency, amplitude]) => ({ frequency, amplitude })), last);
    assert.deepStrictEqual({ tones: read.tones, faults: read.faults.map((f) => ({ ...f, message: plain(f.message) })) },
      { tones, faults });
  });
}

test("a state's tones are written in its fields as the query writes them", () => {
  assert.deepStrictEqual(toneTexts([{ frequency: 1e-7, amplitude: 6000 }, { frequency: 1002.5, amplitude: 0 }]),
    [{ frequency: "0.0000001", amplitude: "6000" }, { frequency: "1002.5", amplitude: "0" }]);
});

test("a report line is read as its columns", () => {
  // The program's header and its lines for bins 9 and 10.
  const lines = ["No. Freq      Power           Real            Image  ", "   9,  45,    0.0000,        -0.0000,        -0.0000",
    "  10,  50, 1000.0001,         1.2879,   -512000.0414"];
  assert.deepStrictEqual(reportColumns(lines, 1), { bin: "10", frequency: "50", power: "1000.0001", real: "1.2879", image: "-512000.0414" });
  assert.deepStrictEqual(reportColumns(lines, 0), { bin: "9", frequency: "45", power: "0.0000", real: "-0.0000", image: "-0.0000" });
});

// A query that is refused, and the message that says why.
const invalid = [
  ["?tones=abc:1000", /^Tone 1: the frequency "abc" is not a number\.$/],
  ["?tones=1000:abc", /^Tone 1: the amplitude "abc" is not a number\.$/],
  ["?tones=0x10:1000", /frequency "0x10" is not a number/],
  ["?tones=%2B5:1000", /frequency "\+5" is not a number/],
  ["?tones=1%20000:1000", /frequency "1 000" is not a number/],
  ["?tones=Infinity:1", /"Infinity" is not a number/],
  ["?tones=1000:1000,NaN:1", /^Tone 2: the frequency "NaN" is not a number/],
  ["?tones=2560.01:1000", /^Tone 1: the frequency 2560\.01 Hz is outside 0 to 2560 Hz\.$/],
  ["?tones=-0:1000", /^Tone 1: the frequency -0 is a negative zero, which the page does not take: write 0\.$/],
  ["?tones=1000:-0.0", /^Tone 1: the amplitude -0\.0 is a negative zero, which the page does not take: write 0\.$/],
  ["?tones=-.000:1", /frequency -\.000 is a negative zero/],
  ["?tones=1000:-1", /^Tone 1: the amplitude -1 is negative/],
  // Negative, though too small for a double: it reads as -0.
  [`?tones=1000:-0.${"0".repeat(400)}1`, /^Tone 1: the amplitude -0\.0{37}… is negative: it must be from 0 to 6000\.$/],
  [`?tones=-0.${"0".repeat(400)}1:1`, /^Tone 1: the frequency -0\.0{37}… Hz is outside 0 to 2560 Hz\.$/],
  ["?tones=1000:6000.001", /amplitude 6000\.001 is larger than 6000/],
  [`?tones=${eight},900:1`, /^There are 9 tones: the page takes at most 8\.$/],
  ["?tones=", /^The parameter tones is empty\.$/],
  ["?tones", /^The parameter tones is empty\.$/],
  ["?pi=", /^The parameter pi is empty\.$/],
  ["?window=", /^The parameter window is empty\.$/],
  ["?tones=1000:1&tones=1000:1", /^The parameter tones is given more than once\.$/],
  ["?pi=exact&pi=3.14159", /^The parameter pi is given more than once\.$/],
  ["?window=hann&window=hann", /^The parameter window is given more than once\.$/],
  ["?pi=3.14", /^pi is "3\.14": it must be 3\.14159 \(the program's\) or exact\.$/],
  ["?pi=EXACT", /^pi is "EXACT"/],
  ["?window=Hann", /^The window "Hann" is not one of the page's: rectangular or hann\.$/],
  ["?window=hamming", /^The window "hamming" is not one/],
  ["?scale=dB", /^The scale "dB" is not one of the page's: linear or db\.$/],
  ["?scale=", /^The parameter scale is empty\.$/],
  ["?scale=db&scale=linear", /^The parameter scale is given more than once\.$/],
  ["?tones=1000:1,,2000:1", /^Tone 2 is empty\.$/],
  ["?tones=1000:1,", /^Tone 2 is empty\.$/],
  ["?tones=1000", /^Tone 1, "1000", is not frequency:amplitude\.$/],
  ["?tones=1000:1:2", /is not frequency:amplitude/],
  ["?tones=1000:", /^Tone 1: the amplitude is empty\.$/],
  ["?Tones=1000:1", /^The page has no parameter "Tones": only tones, pi, window and scale\.$/],
  ["?tones=<img src=x onerror=alert(1)>:1", /frequency "<img src=x onerror=alert\(1\)>" is not a number/],
  [`?tones=${"9".repeat(100)}:1`, /frequency 9{40}… Hz is outside/],
  // Cut before a surrogate pair that the 40th UTF-16 unit would split.
  [`?tones=${"9".repeat(39)}%F0%9F%98%80:1`, /^Tone 1: the frequency "9{39}…" is not a number\.$/],
  [`?tones=${"9".repeat(38)}%F0%9F%98%809:1`, /^Tone 1: the frequency "9{38}\u{1F600}…" is not a number\.$/u],
  // A control character is shown by its code point.
  ["?tones=1%092:1", /^Tone 1: the frequency "1U\+00092" is not a number\.$/],
];

// Numbers written with an exponent are numbers, but not in the page's
// notation: the message says so and asks for a plain decimal, whether the
// value would be in range or not.
const exponents = [
  ["frequency", "1e-7"], ["frequency", "1e5"], ["frequency", "1e308"], ["frequency", "1E3"], ["frequency", "2.5e2"],
  ["frequency", "-1e2"], ["amplitude", "6e3"], ["amplitude", "1e-7"], ["amplitude", "1e308 "],
];

for (const [field, text] of exponents) {
  test(`refuses the ${field} ${JSON.stringify(text)}, asking for a plain decimal`, () => {
    const tone = field === "frequency" ? `${encodeURIComponent(text)}:1` : `1000:${encodeURIComponent(text)}`;
    assert.equal(plain(readQuery(`?tones=${tone}`, programTones).message),
      `Tone 1: the ${field} "${text}" is a number with an exponent, which the page does not read: write it as a plain decimal, such as 2.5 or 1000.`);
  });
}

// Characters that show as nothing, or as a plain space, named by their code
// point wherever the value is echoed: from the URL, and typed into a field,
// which checkTones() checks as the page reads its fields.
const invisibles = [
  ["\u200B", "U+200B"], ["\uFEFF", "U+FEFF"], ["\u00A0", "U+00A0"], ["\u2060", "U+2060"], ["\u200C", "U+200C"],
  ["\u200D", "U+200D"], ["\u00AD", "U+00AD"], ["\u3000", "U+3000"], ["\u2003", "U+2003"], ["\t", "U+0009"],
];

for (const [character, name] of invisibles) {
  test(`${name} in a number is named, not hidden`, () => {
    for (const [text, shown] of [[`10${character}00`, `10${name}00`], [`${character}1000`, `${name}1000`], [`1000${character}`, `1000${name}`]]) {
      const expected = (field) => `Tone 1: the ${field} "${shown}" is not a number.`;
      assert.equal(plain(readQuery(`?tones=${encodeURIComponent(text)}:1`, programTones).message), expected("frequency"));
      assert.equal(plain(readQuery(`?tones=1000:${encodeURIComponent(text)}`, programTones).message), expected("amplitude"));
      const typed = checkTones([{ frequency: "1000", amplitude: text }], "3.14159");
      assert.deepEqual({ ...typed, message: plain(typed.message) }, { message: expected("amplitude"), tone: 0, field: "amplitude" });
    }
  });
}

for (const [query, message] of invalid) {
  test(`refuses ${JSON.stringify(query)}`, () => {
    const read = readQuery(query, programTones);
    assert.match(plain(read.message), message);
    assert.equal(read.state, undefined);
  });
}

// Every state that the page writes reads back as the same state.  Edge values
// for each field: tiny, huge, the limits and the doubles next to them, forms
// that String() writes with an exponent.  [number, frequency?, amplitude?]:
// whether the field accepts it.
const nextUp = (x) => {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, x);
  view.setBigUint64(0, view.getBigUint64(0) + 1n);
  return view.getFloat64(0);
};
const nextDown = (x) => {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, x);
  view.setBigUint64(0, view.getBigUint64(0) - 1n);
  return view.getFloat64(0);
};
const edgeNumbers = [
  [0, true, true],
  [Number.MIN_VALUE, true, true],
  [2.2250738585072014e-308, true, true],
  [1e-300, true, true],
  [1e-7, true, true],
  [1.5e-7, true, true],
  [1e-6 - 2 ** -72, true, true], // the double just below 1e-6
  [1e-6, true, true],
  [0.1 + 0.2, true, true],
  [1 / 3, true, true],
  [Math.fround(0.1), true, true],
  [1234.5, true, true],
  [Math.fround(1234.5 / 5120) * 5120, true, true],
  [nextDown(2560), true, true],
  [2560, true, true],
  [nextUp(2560), false, true],
  [nextDown(6000), false, true],
  [6000, false, true],
  [nextUp(6000), false, false],
  [1e21, false, false],
  [1.7976931348623157e308, false, false],
];

for (const [value, frequencyAccepted, amplitudeAccepted] of edgeNumbers) {
  test(`a state with ${value} reads back as itself, or is refused when written as a link`, () => {
    for (const [field, accepted] of [["frequency", frequencyAccepted], ["amplitude", amplitudeAccepted]]) {
      const tone = { frequency: 1000, amplitude: 1000, [field]: value };
      for (const state of [
        { tones: [tone], exactPi: false, window: "rectangular", scale: "linear" },
        { tones: [{ frequency: 50, amplitude: 1 }, tone], exactPi: true, window: "hann", scale: "db" },
      ]) {
        const query = writeQuery(state);
        assert.doesNotMatch(query, /\de[-+]?\d/i, query);
        const read = readQuery(query, programTones);
        if (accepted) {
          assert.equal(read.message, undefined, `${query}: ${read.message}`);
          assert.deepStrictEqual(read.state, state);
          assert.equal(read.query, query);
        } else {
          assert.equal(read.state, undefined, query);
          assert.match(plain(read.message), field === "frequency" ? /Hz is outside 0 to 2560 Hz/ : /is larger than 6000/);
        }
      }
    }
  });
}

// Typed or linked text: what is accepted is written back in a form that reads
// as the same state again, and never as -0.
const edgeTexts = [
  ["0", 0], ["0.0", 0], ["-0", null], ["-0.0", null], ["00000", 0], [".0", 0],
  ["0.0000001", 1e-7], ["0.00000000000000000000000001", 1e-26], [`0.${"0".repeat(400)}1`, 0],
  [`0.${"0".repeat(323)}5`, Number.MIN_VALUE], ["2560", 2560], ["2560.0000000000001", 2560],
  ["2560.000000000001", null], ["2559.9999999999999999", 2560], ["2560.", 2560],
  ["1e-7", null], ["1E3", null], ["1e5", null], ["1e308", null], [" 1", 1], ["1 ", 1], ["  2.5  ", 2.5], ["١٢", null],
  ["１２", null], ["1\u00A0", null], ["-5", null],
];

for (const [text, value] of edgeTexts) {
  test(`the frequency ${JSON.stringify(text.length > 30 ? `${text.slice(0, 30)}…` : text)} round-trips or is refused`, () => {
    const read = readQuery(`?tones=${encodeURIComponent(text)}:1`, programTones);
    if (value === null) {
      assert.equal(read.state, undefined);
      assert.ok(read.message);
      return;
    }
    assert.equal(read.message, undefined);
    assert.ok(Object.is(read.state.tones[0].frequency, value), `${read.state.tones[0].frequency}`);
    const again = readQuery(read.query, programTones);
    assert.deepStrictEqual(again.state, read.state);
    assert.equal(again.query, read.query);
  });
}

// 2000 doubles of every exponent from the smallest subnormal up to 8192,
// from random bit patterns (a fixed seed): each within a field's limit reads
// back as itself.
test("random doubles round-trip through the query", () => {
  let seed = 0x2545f491n;
  const random64 = () => {
    seed = (seed * 6364136223846793005n + 1442695040888963407n) & 0xffffffffffffffffn;
    return seed;
  };
  const view = new DataView(new ArrayBuffer(8));
  let tried = 0;
  for (let i = 0; i < 2000; i += 1) {
    const exponent = random64() % 1036n;  // biased exponents 0 ... 1035: below 2^13
    view.setBigUint64(0, (exponent << 52n) | (random64() & 0xfffffffffffffn));
    const value = view.getFloat64(0);
    if (value > 6000) {
      continue;
    }
    tried += 1;
    const state = { tones: [{ frequency: value <= 2560 ? value : 0, amplitude: value }], exactPi: false, window: "rectangular",
      scale: "linear" };
    const query = writeQuery(state);
    assert.deepStrictEqual(readQuery(query, programTones).state, state, query);
  }
  assert.ok(tried > 1500, `only ${tried} values tried`);
});

test("decimalText writes what String() writes, without its exponent", () => {
  for (const [value, text] of [[1e-7, "0.0000001"], [1.25e-10, "0.000000000125"], [1e21, "1000000000000000000000"],
    [1.5e22, "15000000000000000000000"], [123.456, "123.456"], [-2.5e-7, "-0.00000025"], [0, "0"]]) {
    assert.equal(decimalText(value), text);
    assert.equal(Number(text), value);
  }
  // No state holds -0 (the query refuses it), and none is written.
  assert.equal(decimalText(-0), "0");
});

// The controls that reorder text: each is refused, in a value, a name or a
// typed field, with a message that names it and does not echo it.
const bidiControls = ["\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066", "\u2067", "\u2068", "\u2069",
  "\u200E", "\u200F", "\u061C"];
const anyBidi = /[\u202A-\u202E\u2066-\u2069\u200E\u200F\u061C]/;

for (const control of bidiControls) {
  const name = `U+${control.codePointAt(0).toString(16).toUpperCase().padStart(4, "0")}`;
  test(`${name} is refused and not echoed`, () => {
    const encoded = encodeURIComponent(control);
    for (const query of [`?tones=1000${encoded}:1`, `?tones=1000:1${encoded}0`, `?pi=${encoded}exact`,
      `?window=hann${encoded}`, `?tones${encoded}=1000:1`, `?${encoded}=1`]) {
      const read = readQuery(query, programTones);
      assert.equal(read.state, undefined, query);
      assert.equal(read.message, `The URL holds ${name}, a control character that reorders the text around it: the page refuses it.`);
      assert.doesNotMatch(read.message, anyBidi);
    }
    const typed = checkTones([{ frequency: "10", amplitude: "1" }, { frequency: `12${control}34`, amplitude: "1" }], "3.14159");
    assert.deepEqual(typed, {
      message: `Tone 2: the frequency holds ${name}, a control character that reorders the text around it: the page refuses it.`,
      tone: 1, field: "frequency",
    });
  });
}

test("an echoed value is isolated from the page's words", () => {
  const read = readQuery("?tones=%D7%90%D7%91:1", programTones);
  assert.equal(read.message, 'Tone 1: the frequency "\u2068אב\u2069" is not a number.');
});
