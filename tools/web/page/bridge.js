// --- The bridge to the module, which runs in a worker ---------------------
// The worker's script is the module and worker.js, both kept in the page as
// text (never run on the page's thread), so that the page stays one file
// that opens from disk.

const bridge = (function () {
  let worker = null;
  let nextId = 1;
  let stopped = null;  // why the module can no longer be called
  const pending = new Map();

  function failure(failed) {
    if (failed.kind === "memory") {
      return { ok: false, error: "The browser refused the page the memory for that (" + failed.message +
          "). Nothing was changed." };
    }
    if (failed.kind === "stopped") {
      stopped = "The page's WebAssembly module stopped (" + failed.message + "). Nothing was saved; " +
          "reload the page to go on.";
      return { ok: false, error: stopped };
    }
    return { ok: false, error: "The page failed (" + failed.message + "). Nothing was changed." };
  }

  function settle(id, outcome) {
    const waiting = pending.get(id);
    if (!waiting) return;
    pending.delete(id);
    busy(-1);
    waiting(outcome);
  }

  function spawn() {
    const text = $("module").textContent + "\n;\n" + $("worker").textContent;
    const url = URL.createObjectURL(new Blob([text], { type: "text/javascript" }));
    worker = new Worker(url);
    worker.onmessage = (event) => {
      const { id, value, failure: failed } = event.data;
      settle(id, failed ? failure(failed) : value);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      stopped = "The page's worker stopped (" + event.message + "). Reload the page to go on.";
      for (const id of [...pending.keys()]) settle(id, { ok: false, error: stopped });
    };
    return send("start").then((started) => {
      URL.revokeObjectURL(url);
      return started;
    });
  }

  // One step in the worker; answers what it gave, or {ok: false, error}.
  function send(step, ...args) {
    if (stopped) return Promise.resolve({ ok: false, error: stopped });
    const id = nextId++;
    busy(1);
    const moved = args.filter((a) => a instanceof Uint8Array).map((a) => a.buffer);
    return new Promise((resolve) => {
      pending.set(id, resolve);
      worker.postMessage({ id, step, args }, moved);
    });
  }

  const failed = (value) => value !== null && typeof value === "object" && value.ok === false;

  return {
    start: spawn,
    failed,
    call: (name, ...args) => send("call", name, args),
    number: async (name, ...args) => {
      const value = await send("number", name, args);
      return failed(value) ? -1 : value;
    },
    write: (path, bytes) => send("write", path, bytes),
    read: (path) => send("read", path),
    readKept: (path) => send("readKept", path),
    pieces: (count) => send("pieces", count),
    // Stops whatever the worker is doing, and everything it holds, and
    // starts a fresh one: what cancelling a long open comes to.
    restart() {
      worker.terminate();
      for (const id of [...pending.keys()]) settle(id, { ok: false, cancelled: true, error: "Cancelled." });
      return spawn();
    },
  };
})();
