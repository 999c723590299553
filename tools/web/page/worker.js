// The page's worker: the module (createCvcdb, which comes before this text
// in the worker's one script) runs here, off the page's thread, so that a
// long open or merge leaves the page answering. Each message is one step:
// a call of the module's, a file written to or read from its in-memory
// file system, or the pieces of the last open; each answer goes back with
// the message's id. The module's answers are passed on as it gave them.
"use strict";
(function () {
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  let lib = null;

  // Text as WTF-8: UTF-8, with a lone surrogate written as the three bytes
  // of its value rather than replaced, so that the module can say where it
  // stands.
  function wtf8(text) {
    if (text.isWellFormed()) return encoder.encode(text);
    const bytes = [];
    for (let i = 0; i < text.length; ++i) {
      let unit = text.charCodeAt(i);
      if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.length) {
        const low = text.charCodeAt(i + 1);
        if (low >= 0xDC00 && low < 0xE000) {
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
      if (unit < 0x80) bytes.push(unit);
      else if (unit < 0x800) bytes.push(0xC0 | unit >> 6, 0x80 | (unit & 63));
      else if (unit < 0x10000) bytes.push(0xE0 | unit >> 12, 0x80 | (unit >> 6 & 63), 0x80 | (unit & 63));
      else bytes.push(0xF0 | unit >> 18, 0x80 | (unit >> 12 & 63), 0x80 | (unit >> 6 & 63), 0x80 | (unit & 63));
    }
    return new Uint8Array(bytes);
  }

  // Text goes into the module through blocks of its heap, never its stack.
  function block(text, blocks) {
    const bytes = wtf8(text);
    const at = lib._malloc(bytes.length + 1);
    if (!at) throw new RangeError("the browser refused the page more memory");
    blocks.push(at);
    lib.HEAPU8.set(bytes, at);
    lib.HEAPU8[at + bytes.length] = 0;
    return at;
  }

  function answer(at) {
    const size = lib._cvcdb_web_answer_size();
    return JSON.parse(decoder.decode(lib.HEAPU8.subarray(at, at + size)));
  }

  // Offsets and indices as one number each, sorted natively: quick also
  // for millions of pieces.
  function byOffset(words) {
    const count = words.length / 4;
    const order = new Uint32Array(count);
    let sorted = true;
    for (let i = 1; i < count && sorted; ++i) sorted = words[4 * i - 3] <= words[4 * i + 1];
    if (sorted) {
      for (let i = 0; i < count; ++i) order[i] = i;
      return order;
    }
    const keys = new Float64Array(count);
    const shift = 2 ** 25;  // more than the pieces of a 64 MiB image
    for (let i = 0; i < count; ++i) keys[i] = words[4 * i + 1] * shift + i;
    keys.sort();
    for (let i = 0; i < count; ++i) order[i] = keys[i] % shift;
    return order;
  }

  const steps = {
    async start() {
      // The module is in this script: nothing is fetched (the page's policy
      // allows no connection, and the module would try one first).
      self.fetch = undefined;
      lib = await createCvcdb();
      for (const folder of ["/device", "/device/windows", "/work"]) lib.FS.mkdir(folder);
      return answer(lib._cvcdb_web_start());
    },
    call(name, args) {
      const blocks = [];
      try {
        const values = args.map((a) => (typeof a === "number" ? a : block(a, blocks)));
        return answer(lib["_" + name](...values));
      } finally {
        for (const at of blocks) lib._free(at);
      }
    },
    number(name, args) { return lib["_" + name](...args); },
    write(path, bytes) {
      lib.FS.writeFile(path, bytes);
      return true;
    },
    read(path) {
      try {
        return lib.FS.readFile(path);
      } finally {
        try { lib.FS.unlink(path); } catch (error) { /* kept where the page reads it again */ }
      }
    },
    readKept(path) { return lib.FS.readFile(path); },
    pieces(count) {
      const at = lib._cvcdb_web_pieces() / 4;
      const words = lib.HEAPU32.slice(at, at + 4 * count);
      return { words, order: byOffset(words) };
    },
  };

  function kindOf(error) {
    if (error instanceof RangeError) return "memory";
    if (error instanceof WebAssembly.RuntimeError || /abort/i.test(String(error))) return "stopped";
    return "other";
  }

  self.onmessage = async (event) => {
    const { id, step, args } = event.data;
    try {
      const value = await steps[step](...args);
      const moved = [];
      if (value instanceof Uint8Array) moved.push(value.buffer);
      if (value && value.words) moved.push(value.words.buffer, value.order.buffer);
      self.postMessage({ id, value }, moved);
    } catch (error) {
      self.postMessage({ id, failure: { kind: kindOf(error), message: String(error.message || error) } });
    }
  };
})();
