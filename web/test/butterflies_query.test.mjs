// The butterflies page's query: read, checked and written back by readQuery().
import assert from "node:assert/strict";
import { test } from "node:test";

import { readQuery, writeQuery } from "../butterflies.js";

// A valid query, the state it stands for, and the one form it is written in.
const valid = [
  ["", { n: 8, kind: "impulse", parameter: 1 }, "?n=8&input=impulse:1"],
  ["?n=4", { n: 4, kind: "impulse", parameter: 1 }, "?n=4&input=impulse:1"],
  ["?input=impulse:7", { n: 8, kind: "impulse", parameter: 7 }, "?n=8&input=impulse:7"],
  ["?n=32&input=impulse:031", { n: 32, kind: "impulse", parameter: 31 }, "?n=32&input=impulse:31"],
  ["?n=16&input=constant", { n: 16, kind: "constant" }, "?n=16&input=constant"],
  ["?input=alternating&n=4", { n: 4, kind: "alternating" }, "?n=4&input=alternating"],
  ["?n=8&input=cos:0", { n: 8, kind: "cos", parameter: 0 }, "?n=8&input=cos:0"],
  ["?n=8&input=sin:4", { n: 8, kind: "sin", parameter: 4 }, "?n=8&input=sin:4"],
  ["?n=8&input=tone:2.50", { n: 8, kind: "tone", parameter: 2.5 }, "?n=8&input=tone:2.5"],
  ["?n=8&input=tone:.5", { n: 8, kind: "tone", parameter: 0.5 }, "?n=8&input=tone:0.5"],
  ["?values=1,2-1i,0.5i,-0.25", { n: 4, kind: "values", values: [[1, 0], [2, -1], [0, 0.5], [-0.25, 0]] },
    "?n=4&values=1,2-1i,0.5i,-0.25"],
  ["?n=4&values=1%2Bi,%20-i%20,\u22123,1e-2-2.5e1i", { n: 4, kind: "values", values: [[1, 1], [0, -1], [-3, 0], [0.01, -25]] },
    "?n=4&values=1%2B1i,-1i,-3,0.01-25i"],
  ["?n=4&values=100,-100i,0,0", { n: 4, kind: "values", values: [[100, 0], [0, -100], [0, 0], [0, 0]] },
    "?n=4&values=100,-100i,0,0"],
];

for (const [query, state, written] of valid) {
  test(`reads ${JSON.stringify(query)} as ${written}`, () => {
    const read = readQuery(query);
    assert.equal(read.message, undefined);
    const expected = state.kind === "values"
      ? { ...state, values: state.values.map(([re, im]) => ({ re, im })) } : state;
    assert.deepEqual(read.state, expected);
    assert.equal(read.query, written);
    assert.equal(writeQuery(read.state), written);
    assert.deepEqual(readQuery(written).state, read.state);
  });
}

// A query that is refused, and the message that says why.
const invalid = [
  ["?n=7", /^n is "7": it must be 4, 8, 16 or 32\.$/],
  ["?n=2", /^n is "2"/],
  ["?n=8.0", /^n is "8\.0"/],
  ["?n=", /^The parameter n is empty\.$/],
  ["?n=8&n=8", /^The parameter n is given more than once\.$/],
  ["?size=8", /^The page has no parameter "size"/],
  ["?input=square", /^The input "square" is not one of impulse, constant, alternating, cos, sin, tone\.$/],
  ["?input=impulse", /^The input impulse takes one parameter, t: impulse:t\.$/],
  ["?input=impulse:1:2", /^The input impulse takes one parameter/],
  ["?input=impulse:8", /^t = 8 is outside 0 to 7 for n = 8\.$/],
  ["?input=impulse:-1", /^t "-1" is not a whole number/],
  ["?input=impulse:", /^t is empty/],
  ["?input=cos:5", /^K = 5 is outside 0 to 4 for n = 8\.$/],
  ["?input=sin:1.5", /^K "1\.5" is not a whole number/],
  ["?input=tone:4.5", /^F = 4\.5 is outside 0 to 4 for n = 8\.$/],
  ["?input=tone:1e1", /^F "1e1" is not a number/],
  ["?input=constant:1", /^The input constant takes no parameter\.$/],
  ["?n=4&values=1,2,3", /^There are 3 values: n = 4 takes 4\.$/],
  ["?values=1,2,3", /^There are 3 values: give 4, 8, 16 or 32, or say n\.$/],
  ["?n=4&values=1,,3,4", /^Value 2 is empty\.$/],
  ["?n=4&values=1,2j,3,4", /^Value 2, "2j", is not a number/],
  ["?n=4&values=1,2--1i,3,4", /^Value 2, "2--1i", is not a number/],
  ["?n=4&values=1,Infinity,3,4", /^Value 2, "Infinity", is not a number/],
  ["?n=4&values=1,100.5,3,4", /^Value 2, 100\.5, has a part outside −100 to 100\.$/],
  ["?n=4&values=1,1e400,3,4", /^Value 2, 1e400, has a part outside/],
  ["?n=4&input=constant&values=1,2,3,4", /^The query gives both input and values: give one of them\.$/],
];

for (const [query, message] of invalid) {
  test(`refuses ${query}`, () => {
    const read = readQuery(query);
    assert.equal(read.state, undefined);
    assert.match(read.message, message);
  });
}
