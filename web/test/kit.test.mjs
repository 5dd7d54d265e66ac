// What both pages share (kit.js): the history rule, and that the kit holds
// the text rules that each page reads numbers with.
import assert from "node:assert/strict";
import { test } from "node:test";

import { HistoryRun, readDecimal, trimSpaces } from "../kit.js";

// The browser's session history, as far as pushState and replaceState
// change it: the entries, and the current one at the end.
class History {
  constructor() {
    this.entries = ["?start"];
  }

  pushState(_, __, query) {
    this.entries.push(query);
  }

  replaceState(_, __, query) {
    this.entries[this.entries.length - 1] = query;
  }
}

// Steps on a HistoryRun, and the entries they leave: ["write", query,
// control], ["end"], ["end", control] or ["replace", query].
const runs = [
  ["typing: the first change pushes, the next ones replace", [["write", "?a", "f"], ["write", "?b", "f"], ["write", "?c", "f"]],
    ["?start", "?c"]],
  ["finished changes each push", [["write", "?a"], ["write", "?b"]], ["?start", "?a", "?b"]],
  ["another control's change pushes", [["write", "?a", "f"], ["write", "?b", "g"], ["write", "?c", "g"]],
    ["?start", "?a", "?c"]],
  ["a finished change ends the run", [["write", "?a", "f"], ["write", "?b"], ["write", "?c", "f"]], ["?start", "?a", "?b", "?c"]],
  ["end() ends the run", [["write", "?a", "f"], ["end"], ["write", "?b", "f"]], ["?start", "?a", "?b"]],
  ["end(f) ends f's run", [["write", "?a", "f"], ["end", "f"], ["write", "?b", "f"]], ["?start", "?a", "?b"]],
  ["end(g) leaves f's run going", [["write", "?a", "f"], ["end", "g"], ["write", "?b", "f"]], ["?start", "?b"]],
  ["replace writes the entry in place", [["replace", "?a"], ["write", "?b"], ["replace", "?c"]], ["?a", "?c"]],
  ["load, then typing", [["replace", "?a"], ["write", "?b", "f"], ["write", "?c", "f"]], ["?a", "?c"]],
];

for (const [name, steps, entries] of runs) {
  test(`history: ${name}`, () => {
    const history = new History();
    const run = new HistoryRun(history);
    for (const [step, ...args] of steps) {
      run[step](...args);
    }
    assert.deepEqual(history.entries, entries);
  });
}

// Spaces (U+0020) around a number are the only thing trimmed.
const trimmed = [
  ["  12 ", "12"], ["12", "12"], ["", ""], ["   ", ""], [" 1 2 ", "1 2"], ["\t12\u00A0", "\t12\u00A0"],
  [`${" ".repeat(100000)}x${" ".repeat(100000)}`, "x"],
];

for (const [text, expected] of trimmed) {
  test(`trimSpaces(${JSON.stringify(text.length > 20 ? `${text.length} characters` : text)})`, () => {
    assert.equal(trimSpaces(text), expected);
  });
}

test("readDecimal trims as trimSpaces does", () => {
  assert.deepEqual(readDecimal("  2.5 "), { value: 2.5 });
  assert.deepEqual(readDecimal(" \t2.5"), { fault: "not a number" });
});
