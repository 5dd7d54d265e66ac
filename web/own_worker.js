// The own-signal page's worker: own.wasm under the WASI shim, with one
// preopened directory, /input, whose one entry, recording, is the File the
// page sends.  The C++ reads it with fopen and fread; each read is served
// from a slice of the File of at most 1 MiB, read with FileReaderSync, so
// that the file is never held whole and never leaves the page.
//
// In:  {type: "analyse", id, file, name, settings}
//      {type: "text", id, file, name, settings, layout: "report" | "csv"}
// Out: {type: "result", id, ...} (see result() below), {type: "text", id,
//      layout, text} or {type: "error", id, message}; before it, while the
//      file is read, {type: "progress", id, fraction} at each tenth of a file of 8 MiB or more.
// settings: {channel, window: "rect" | ..., scale: "amplitude" | ..., segment,
// overlap}, the page's settings (segment 0: one spectrum).
import { compile } from "./kit.js";
import { wasmSettings } from "./own.js";
import {
  ConsoleStdout, Fd, File as ShimFile, Inode, OpenFile, PreopenDirectory, WASI, wasi as defs,
} from "./vendor/browser_wasi_shim/dist/index.js";

const sliceBytes = 1 << 20;
const pathBytes = 256;

// An open recording: a position in the File, and the last slice read.
class OpenRecording extends Fd {
  constructor(inode) {
    super();
    this.inode = inode;
    this.position = 0;
    this.slice = new Uint8Array(0);
    this.sliceStart = 0;
  }

  fd_fdstat_get() {
    return { ret: 0, fdstat: new defs.Fdstat(defs.FILETYPE_REGULAR_FILE, 0) };
  }

  fd_filestat_get() {
    return { ret: 0, filestat: this.inode.stat() };
  }

  // Up to size bytes from the position: from the slice held, else from a
  // new one read at the position.  A short read is fine for fread, which
  // asks again.
  fd_read(size) {
    const file = this.inode.file;
    if (this.position >= file.size || size === 0) {
      return { ret: 0, data: new Uint8Array(0) };
    }
    const offset = this.position - this.sliceStart;
    if (offset < 0 || offset >= this.slice.length) {
      const end = Math.min(file.size, this.position + sliceBytes);
      try {
        this.slice = new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(this.position, end)));
      } catch (error) {
        this.inode.readError = error;
        return { ret: defs.ERRNO_IO, data: new Uint8Array(0) };
      }
      this.sliceStart = this.position;
      this.inode.progress(end / file.size);
      if (this.slice.length === 0) {
        return { ret: 0, data: this.slice };
      }
    }
    const from = this.position - this.sliceStart;
    const data = this.slice.subarray(from, Math.min(this.slice.length, from + size));
    this.position += data.length;
    return { ret: 0, data };
  }

  fd_seek(offset, whence) {
    const base = whence === defs.WHENCE_SET ? 0 : whence === defs.WHENCE_CUR ? this.position
      : whence === defs.WHENCE_END ? this.inode.file.size : NaN;
    const position = base + Number(offset);
    if (!(position >= 0)) {
      return { ret: defs.ERRNO_INVAL, offset: 0n };
    }
    this.position = position;
    return { ret: 0, offset: BigInt(position) };
  }

  fd_tell() {
    return { ret: 0, offset: BigInt(this.position) };
  }
}

// The directory entry: the File of the current request, read only.
class Recording extends Inode {
  constructor() {
    super();
    this.file = new Blob([]);
    this.readError = null;
    this.request = 0;
    this.said = 0;
  }

  // How far the reading has come, said to the page at each tenth of a file
  // of 8 MiB or more: a status that a screen reader reads out, ten times at
  // most, however long the file.
  progress(fraction) {
    const step = this.file.size >= 8 * sliceBytes ? Math.floor(fraction * 10) : 0;
    if (step > this.said) {
      this.said = step;
      postMessage({ type: "progress", id: this.request, fraction });
    }
  }

  path_open(oflags, rightsBase) {
    const write = BigInt(defs.RIGHTS_FD_WRITE);
    if ((BigInt(rightsBase) & write) === write || (oflags & defs.OFLAGS_TRUNC) !== 0) {
      return { ret: defs.ERRNO_PERM, fd_obj: null };
    }
    return { ret: 0, fd_obj: new OpenRecording(this) };
  }

  stat() {
    return new defs.Filestat(this.ino, defs.FILETYPE_REGULAR_FILE, BigInt(this.file.size));
  }
}

const recording = new Recording();
let opened = null;

// own.wasm, opened once: its exports, and what it writes on stderr (nothing,
// unless it fails).
async function open() {
  const errors = [];
  const decoder = new TextDecoder();
  const wasi = new WASI([], [], [
    new OpenFile(new ShimFile([])),
    new ConsoleStdout((bytes) => errors.push(decoder.decode(bytes))),
    new ConsoleStdout((bytes) => errors.push(decoder.decode(bytes))),
    new PreopenDirectory("/input", new Map([["recording", recording]])),
  ]);
  const instance = await WebAssembly.instantiate(await compile("own.wasm"), { wasi_snapshot_preview1: wasi.wasiImport });
  wasi.initialize(instance);
  return { exports: instance.exports, errors };
}

// A NUL-terminated string into one of the module's 256-byte buffers, cut at
// a whole character.
function writeString(exports, pointer, text) {
  const bytes = new TextEncoder().encode(text);
  let length = Math.min(bytes.length, pathBytes - 1);
  while (length > 0 && length < bytes.length && (bytes[length] & 0xc0) === 0x80) {
    length -= 1;
  }
  const target = new Uint8Array(exports.memory.buffer, pointer, pathBytes);
  target.set(bytes.subarray(0, length));
  target[length] = 0;
}

function readString(exports, pointer, length) {
  return new TextDecoder().decode(new Uint8Array(exports.memory.buffer, pointer, length));
}

function cString(exports, pointer) {
  const bytes = new Uint8Array(exports.memory.buffer, pointer);
  const end = bytes.indexOf(0);
  return new TextDecoder().decode(bytes.subarray(0, end < 0 ? 0 : end));
}

// Typed copies of the module's arrays: its memory may grow at the next call.
function copied(Type, exports, pointer, count) {
  return new Type(exports.memory.buffer, pointer, count).slice();
}

function bytesText(bytes) {
  return `${(bytes / 2 ** 20).toFixed(1)} MiB`;
}

// One pass of own_analyse over the file: 0, or the refusal's message.
function run(exports, message, layout) {
  const largest = exports.own_largest_file_bytes();
  const file = message.file;
  if (file.size > largest) {
    return `"${message.name}": ${file.size} bytes (${bytesText(file.size)}), over the page's bound of ${largest} bytes (${bytesText(largest)})`;
  }
  recording.file = file;
  recording.readError = null;
  recording.request = message.id;
  recording.said = 0;
  writeString(exports, exports.own_path(), "/input/recording");
  writeString(exports, exports.own_name(), message.name);
  const s = wasmSettings(message.settings);
  if (s.windowIndex < 0 || s.scaleIndex < 0) {
    return `The window ${s.window} or the scale ${s.scale} is not one of the page's.`;
  }
  const status = exports.own_analyse(s.channel, s.windowIndex, s.scaleIndex, layout === "csv" ? 1 : 0, s.segment,
    s.segment === 0 ? 0 : s.overlap);
  recording.file = new Blob([]);
  if (recording.readError) {
    return `"${message.name}": the browser could not read the file (${recording.readError.message}); was it moved or changed?`;
  }
  return status === 0 ? null : cString(exports, exports.own_message());
}

function result(exports, id, elapsedMs) {
  const columns = exports.own_spectrogram_columns();
  const rows = exports.own_spectrogram_rows();
  const buckets = exports.own_envelope_count();
  const text = readString(exports, exports.own_text(), exports.own_text_length());
  return {
    type: "result",
    id,
    rate: exports.own_rate(),
    channels: exports.own_channels(),
    samples: exports.own_sample_count(),
    binHz: exports.own_bin_hz(),
    values: copied(Float64Array, exports, exports.own_values(), exports.own_values_count()),
    text,
    layout: "csv",
    spectrogram: {
      columns,
      rows,
      levels: copied(Float32Array, exports, exports.own_spectrogram(), columns * rows),
      columnSeconds: exports.own_spectrogram_column_seconds(),
      rowHz: exports.own_spectrogram_row_hz(),
      peakHz: copied(Float64Array, exports, exports.own_spectrogram_peak_hz(), columns),
    },
    envelope: {
      min: copied(Float32Array, exports, exports.own_envelope_min(), buckets),
      max: copied(Float32Array, exports, exports.own_envelope_max(), buckets),
      bucketSeconds: exports.own_envelope_bucket_seconds(),
    },
    elapsedMs,
  };
}

async function answer(message) {
  opened ??= open();
  const { exports, errors } = await opened;
  const started = performance.now();
  const layout = message.type === "text" ? message.layout : "csv";
  const refused = run(exports, message, layout);
  if (refused !== null) {
    return { type: "error", id: message.id, message: refused };
  }
  if (message.type === "text") {
    return { type: "text", id: message.id, layout, text: readString(exports, exports.own_text(), exports.own_text_length()) };
  }
  const out = result(exports, message.id, performance.now() - started);
  if (errors.length) {
    out.errors = errors.splice(0).join("");
  }
  return out;
}

// One request at a time, in the order they came: each pass is synchronous.
addEventListener("message", async (event) => {
  const message = event.data;
  let reply;
  try {
    reply = await answer(message);
  } catch (error) {
    opened = null;
    reply = { type: "error", id: message.id, message: `The analysis failed: ${error.message}` };
  }
  const transfer = reply.type === "result"
    ? [reply.values.buffer, reply.spectrogram.levels.buffer, reply.spectrogram.peakHz.buffer, reply.envelope.min.buffer, reply.envelope.max.buffer]
    : [];
  postMessage(reply, transfer);
});
