// What both pages share: their text rules (text.js, re-exported here), the
// loading of their WebAssembly, the history rule, and the start of a page.
// A browser module that touches the document only when called, so that
// Node's tests import it, and each page's query code with it.
export * from "./text.js";

export function byId(id) {
  return document.getElementById(id);
}

// A file of the page's server, refused with its URL and status where the
// server does not send it.
export async function fetched(url) {
  const response = await fetch(url);
  if (!response.ok) {
    throw new Error(`${url}: HTTP ${response.status}`);
  }
  return response;
}

export async function compile(url) {
  return WebAssembly.compile(await (await fetched(url)).arrayBuffer());
}

// The WASI shim, loaded when the WebAssembly is, after the first paint.
export function loadWasiShim() {
  return import("@bjorn3/browser_wasi_shim");
}

// A WASI reactor (no main, its functions exported): opened with no
// arguments, no environment and no files, and initialised once.  Its
// exports, whose memory is read through typed arrays.
export async function openReactor(module, shim) {
  const wasi = new shim.WASI([], [], []);
  const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi.wasiImport });
  wasi.initialize(instance);
  return instance.exports;
}

// The history rule of both pages: a change pushes an entry of its own,
// except in a run of changes of one control (typing into a field, a drag),
// whose first change pushes an entry and the next ones replace it.  A run
// ends at a change with no control, or at end().
export class HistoryRun {
  constructor(target = globalThis.history) {
    this.history = target;
    // The control whose run the current entry holds, or null.
    this.control = null;
  }

  write(query, control = null) {
    if (control !== null && control === this.control) {
      this.history.replaceState(null, "", query);
    } else {
      this.history.pushState(null, "", query);
    }
    this.control = control;
  }

  end(control = this.control) {
    if (control === this.control) {
      this.control = null;
    }
  }

  // The entry's query in its one form, on load or on Back: no new entry.
  replace(query) {
    this.history.replaceState(null, "", query);
  }
}

// Once the page's first contentful paint has been shown: what is fetched from
// then on (the WebAssembly, the chart library, the WASI shim) does not hold it
// up.  A tab in the background paints nothing; a second's wait ends there.
export function afterFirstPaint() {
  return new Promise((resolve) => {
    const observer = new PerformanceObserver((list) => {
      if (list.getEntriesByName("first-contentful-paint").length) {
        observer.disconnect();
        resolve();
      }
    });
    observer.observe({ type: "paint", buffered: true });
    setTimeout(resolve, 1000);
  });
}

// The start guard: start() runs in a page, never in Node, where the tests
// import the page's script for its query code.  A failure is said in the
// element messageId, and each element of cleared is emptied, so that none
// goes on saying that the page is loading.
export function startPage(start, messageId, cleared = []) {
  if (typeof document === "undefined") {
    return;
  }
  start().catch((error) => {
    byId(messageId).textContent = `The page could not start: ${error.message}`;
    for (const id of cleared) {
      byId(id).textContent = "";
    }
  });
}
