// eslint over the pages' scripts and their tests, run by `npm test`: the
// recommended rules, which catch faults rather than style, and shadowing.
import js from "@eslint/js";
import globals from "globals";

export default [
  { ignores: ["node_modules/"] },
  js.configs.recommended,
  {
    rules: {
      // The text rules list invisible and combining code points by escape, on purpose.
      "no-misleading-character-class": ["error", { allowEscape: true }],
      // `({ lit, ...rest }) => rest` drops a field.
      "no-unused-vars": ["error", { ignoreRestSiblings: true }],
      "no-shadow": ["error", { allow: ["_"] }],
    },
  },
  { files: ["*.js"], languageOptions: { globals: globals.browser } },
  // The own-signal page's worker and its microphone's AudioWorklet.
  { files: ["own_worker.js"], languageOptions: { globals: globals.worker } },
  { files: ["own_capture.js"], languageOptions: { globals: globals.audioWorklet } },
  { files: ["test/*.mjs"], languageOptions: { globals: globals.node } },
  {
    // Functions that these tests hand to page.evaluate() run in the page.
    files: ["test/browser.test.mjs", "test/butterflies.test.mjs", "test/own.test.mjs", "test/browser_harness.mjs"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
