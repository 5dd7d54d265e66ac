// Numbers and echoed values as both pages write them: in the query, in a
// field and in a message; and the checks that both make of a query's
// parameters.  A browser module with no imports, so that Node's
// tests import it as the pages do.

// A number in plain decimal notation that reads back as the same double.
// String() writes numbers below 1e-6 and from 1e21 up in exponent form, which
// the pages' queries refuse; this writes the same shortest digits without it.
export function decimalText(value) {
  const text = String(value);
  const exponentForm = /^(-?)(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(text);
  if (!exponentForm) {
    return text;
  }
  const [, sign, first, rest = "", exponentText] = exponentForm;
  const digits = first + rest;
  const exponent = Number(exponentText);
  if (exponent < 0) {
    return `${sign}0.${"0".repeat(-exponent - 1)}${digits}`;
  }
  return sign + digits + "0".repeat(exponent - rest.length);
}

// Characters that reorder the text around them: the embeddings and overrides
// (U+202A to U+202E), the isolates (U+2066 to U+2069) and the marks (U+200E,
// U+200F, U+061C).  A value holding one could make the page's own words read
// in another order, so it is refused.
export const bidiControl = /[\u202A-\u202E\u2066-\u2069\u200E\u200F\u061C]/;

function codePoint(character) {
  return `U+${character.codePointAt(0).toString(16).toUpperCase().padStart(4, "0")}`;
}

// The refusal of text that holds such a character, naming it by its code
// point rather than echoing it.
export function bidiMessage(where, text) {
  const character = bidiControl.exec(text)[0];
  return `${where} holds ${codePoint(character)}, a control character that reorders the text around it: the page refuses it.`;
}

// A value echoed in a message is set between U+2068 and U+2069, which the
// page shows as a <bdi> element: isolated, it cannot reorder the words around
// it.
export const isolateStart = "\u2068";
export const isolateEnd = "\u2069";
const longestEcho = 40;
// Characters that show as nothing, or as a plain space, and so would make a
// message read as if they were not there: the C0 and C1 controls (tabs, line
// ends), the format characters (zero widths, joiners, the BOM, the soft
// hyphen), every space and separator but U+0020 itself, and the fillers and
// variation selectors that draw no mark.  Each is written as its code point.
const invisible =
  /[\p{Cc}\p{Cf}\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000\u034F\u115F\u1160\u17B4\u17B5\u180B-\u180F\u2800\u3164\uFE00-\uFE0F\uFFA0\u{E0100}-\u{E01EF}]/gu;

// The value as typed, cut after 40 UTF-16 units (one fewer where the 40th
// would split a surrogate pair), each invisible character written as its
// code point.
export function echoed(text) {
  let shown = text;
  if (text.length > longestEcho) {
    const splitsPair = /[\uD800-\uDBFF]/.test(text[longestEcho - 1]) && /[\uDC00-\uDFFF]/.test(text[longestEcho]);
    shown = `${text.slice(0, splitsPair ? longestEcho - 1 : longestEcho)}…`;
  }
  return `${isolateStart}${shown.replace(invisible, codePoint)}${isolateEnd}`;
}

// The notation of every number that both pages read, from a field or from
// the URL, and that spectrum-lab reads from its arguments: plain decimal,
// digits with an optional point and fraction (or a point and digits), and a
// minus where the value may be negative.  Exponent form is refused with
// decimalHint, as its own fault, so that the message does not call 1e5 "not
// a number".  Spaces around the number are ignored.
// Each pattern has one way to match a text, so that a long one is read in
// time linear in its length.
// The unsigned digits of a plain decimal, and an exponent's part, as pattern
// text: both pages build their patterns of numbers from these.
export const decimalDigits = String.raw`(?:\d+(?:\.\d*)?|\.\d+)`;
export const exponentDigits = String.raw`[eE][+-]?\d+`;
const plainDecimal = new RegExp(`^-?${decimalDigits}$`);
const exponentForm = new RegExp(`^-?${decimalDigits}${exponentDigits}$`);
export const decimalHint = "write it as a plain decimal, such as 2.5 or 1000";

// Text without the spaces (U+0020) around it; nothing else is trimmed.  A
// loop, not a pattern, so that a long run of spaces is read in linear time.
export function trimSpaces(text) {
  let start = 0;
  let end = text.length;
  while (start < end && text[start] === " ") {
    start += 1;
  }
  while (end > start && text[end - 1] === " ") {
    end -= 1;
  }
  return text.slice(start, end);
}

// A number from text: {value}, or {fault}, one of "empty", "exponent" (a
// number written with an exponent) and "not a number".  A value's range, its
// sign and whether it must be whole are the caller's to check.
export function readDecimal(text) {
  const trimmed = trimSpaces(text);
  if (trimmed === "") {
    return { fault: "empty" };
  }
  if (plainDecimal.test(trimmed)) {
    return { value: Number(trimmed) };
  }
  return { fault: exponentForm.test(trimmed) ? "exponent" : "not a number" };
}

export function quoted(text) {
  return `"${echoed(text)}"`;
}

// Shows a message as text, each echoed value in a <bdi> of its own.
export function showText(element, message) {
  const parts = message.split(new RegExp(`${isolateStart}([^${isolateEnd}]*)${isolateEnd}`));
  element.replaceChildren(...parts.map((part, i) => {
    if (i % 2 === 0) {
      return document.createTextNode(part);
    }
    const isolated = document.createElement("bdi");
    isolated.textContent = part;
    return isolated;
  }));
}

// The parameters of a query (location.search), each checked as both pages
// check them: no character that reorders text, a name among names, none
// given twice or empty.  Returns {parameters}, a Map from name to value, or
// {message}; allowed names the parameters in the refusal of another.
export function readParameters(search, names, allowed) {
  const parameters = new Map();
  for (const [name, value] of new URLSearchParams(search)) {
    if (bidiControl.test(name) || bidiControl.test(value)) {
      return { message: bidiMessage("The URL", name + value) };
    }
    if (!names.includes(name)) {
      return { message: `The page has no parameter ${quoted(name)}: ${allowed}.` };
    }
    if (parameters.has(name)) {
      return { message: `The parameter ${name} is given more than once.` };
    }
    if (value === "") {
      return { message: `The parameter ${name} is empty.` };
    }
    parameters.set(name, value);
  }
  return { parameters };
}
