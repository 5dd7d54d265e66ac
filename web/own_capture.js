// The microphone's samples for the own-signal page: an AudioWorklet
// processor that posts the first channel of its input to the page in chunks
// of 1024 samples (8 render quanta), so that the page gets about 47 messages
// a second at 48 kHz rather than 375.
const chunk = 1024;

class OwnCapture extends AudioWorkletProcessor {
  constructor() {
    super();
    this.buffer = new Float32Array(chunk);
    this.filled = 0;
  }

  process(inputs) {
    const channel = inputs[0]?.[0];
    if (channel) {
      let from = 0;
      while (from < channel.length) {
        const n = Math.min(channel.length - from, chunk - this.filled);
        this.buffer.set(channel.subarray(from, from + n), this.filled);
        this.filled += n;
        from += n;
        if (this.filled === chunk) {
          this.port.postMessage(this.buffer, [this.buffer.buffer]);
          this.buffer = new Float32Array(chunk);
          this.filled = 0;
        }
      }
    }
    // Kept alive while the page holds the node, input or not.
    return true;
  }
}

registerProcessor("own-capture", OwnCapture);
