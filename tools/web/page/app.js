// The page: the bytes of an opened file go through the library in
// WebAssembly (createCvcdb, embedded above) on its in-memory file system.
// Everything the page shows of a database, and every string it quotes or
// number it reads, comes from the module; this script only lays it out.
"use strict";
(function () {
  const LIMIT = 64 * 1024 * 1024;
  const DATABASE = "/device/windows/zrapps1.cvc";
  const JSON_IN = "/work/open.json";
  const JSON_OUT = "/work/export.json";
  const INCOMING = "/work/incoming.cvc";
  const CONFIGS_SHOWN = 100;   // Configs of the tree on one page
  const RECORDS_SHOWN = 50;    // records of a Config on one page
  const SMALL = { configs: 4, records: 40, strings: 400 };  // a database this small opens expanded
  const COLOURS = {
    "Config": "#1f5fa8", "AppRecord": "#e07b00", "StringNode": "#2f8f2f",
    "name slot": "#8250c4", "string slot": "#138d9c",
  };
  const UNREACHED = "#dcdfe4";
  const BAD = "#b3261e";
  const TARGET = "#f4c7c3";
  const KINDS = ["Config", "AppRecord", "StringNode", "name slot", "string slot"];
  const $ = (id) => document.getElementById(id);
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  let lib = null;
  let stopped = null;      // why the module can no longer be called
  let opened = null;       // the last answer of cvcdb_web_open that had a report
  let words = new Uint32Array(0);  // its pieces: kind, offset, size, padding
  let byOffset = new Uint32Array(0);  // piece indices sorted by offset
  let fileName = null;
  let selected = -1;       // the selected piece, in walk order
  let view = { from: 0, span: 1 };  // the bytes the map shows
  let base = null;         // the map without the selection, drawn once per view
  let treeStart = 0;
  let editing = null;      // the record in the editor: {config, record, appId}

  // --- The module ---------------------------------------------------------

  // Text goes into the module through blocks of its heap, and answers come
  // out of its memory: never through its stack, so size is no matter.
  function block(text, blocks) {
    const bytes = encoder.encode(text);
    const at = lib._malloc(bytes.length + 1);
    if (!at) throw new RangeError("the browser refused the page more memory");
    blocks.push(at);
    lib.HEAPU8.set(bytes, at);
    lib.HEAPU8[at + bytes.length] = 0;
    return at;
  }

  // What went wrong outside the module's own answers: the browser refusing
  // memory, or the module itself stopping, after which it takes no calls.
  function failure(error) {
    if (error instanceof RangeError) {
      return { ok: false, error: "The browser refused the page the memory for that (" + error.message +
          "). Nothing was changed." };
    }
    if (error instanceof WebAssembly.RuntimeError || /abort/i.test(String(error))) {
      stopped = "The page's WebAssembly module stopped (" + error + "). Nothing was saved; reload the " +
          "page to go on.";
      return { ok: false, error: stopped };
    }
    return { ok: false, error: "The page failed (" + error + "). Nothing was changed." };
  }

  function call(name, ...args) {
    if (stopped) return { ok: false, error: stopped };
    const blocks = [];
    try {
      const values = args.map((a) => (typeof a === "number" ? a : block(a, blocks)));
      const at = lib["_" + name](...values);
      const size = lib._cvcdb_web_answer_size();
      return JSON.parse(decoder.decode(lib.HEAPU8.subarray(at, at + size)));
    } catch (error) {
      return failure(error);
    } finally {
      for (const at of blocks) lib._free(at);
    }
  }

  function callNumber(name, ...args) {
    if (stopped) return -1;
    try {
      return lib["_" + name](...args);
    } catch (error) {
      failure(error);
      return -1;
    }
  }

  function writeFile(path, bytes) {
    try {
      lib.FS.writeFile(path, bytes);
      return null;
    } catch (error) {
      return failure(error instanceof RangeError ? error : new RangeError(String(error))).error;
    }
  }

  function removeFile(path) {
    try { lib.FS.unlink(path); } catch (error) { /* it was not there */ }
  }

  // --- Layout helpers ---------------------------------------------------

  function element(tag, text, className) {
    const node = document.createElement(tag);
    if (text !== undefined) node.textContent = text;
    if (className) node.className = className;
    return node;
  }

  function button(text, action) {
    const node = element("button", text);
    node.type = "button";
    node.addEventListener("click", action);
    return node;
  }

  const counted = (n, one, many) => n + " " + (n === 1 ? one : many || one + "s");

  function say(text) { $("status").textContent = text; }

  const pieceCount = () => words.length / 4;
  const kindOf = (i) => KINDS[words[4 * i]];
  const offsetOf = (i) => words[4 * i + 1];
  const sizeOf = (i) => words[4 * i + 2];
  const paddingOf = (i) => words[4 * i + 3];

  // --- Open -------------------------------------------------------------

  function sections(shown) {
    $("diagnose").hidden = !shown.diagnose;
    for (const id of ["see", "ask", "edit", "save"]) $(id).hidden = !shown.loads;
  }

  // Forgets the page's side of the database that was open.
  function close() {
    opened = null;
    fileName = null;
    words = new Uint32Array(0);
    byOffset = new Uint32Array(0);
    selected = -1;
    base = null;
    editing = null;
    $("tree").textContent = "";
    $("record-config").value = 1;
    $("record-pick").value = 1;
    $("filter").value = "";
    sections({});
  }

  function openFile(file) {
    if (!file) return;
    if (file.size > LIMIT) {
      say(file.name + " is " + file.size + " bytes: larger than the 64 MiB this page opens. " +
          "Use the cvcdb tool for it." + (fileName ? " " + fileName + " stays open." : ""));
      return;
    }
    const json = /\.json$/i.test(file.name);
    close();
    removeFile(DATABASE);
    say("Opening " + file.name + " (" + counted(file.size, "byte") + ")...");
    file.arrayBuffer().then((buffer) => {
      // Let the status show before the work begins.
      setTimeout(() => openBytes(file.name, new Uint8Array(buffer), json), 0);
    }, (error) => say(file.name + " could not be read: " + error.message));
  }

  function openBytes(name, bytes, json) {
    const refused = writeFile(json ? JSON_IN : DATABASE, bytes);
    if (refused) return say(name + ": " + refused);
    try {
      show(call("cvcdb_web_open", json ? 1 : 0), name.replace(/\.json$/i, ".cvc"), name);
    } catch (error) {
      const why = failure(error).error;
      close();
      say(name + " was not opened: " + why + " No database is open.");
    }
  }

  function openSample() {
    close();
    removeFile(DATABASE);
    const refused = writeFile(JSON_IN, encoder.encode($("sample").textContent));
    if (refused) return say(refused);
    show(call("cvcdb_web_open", 1), "sample.cvc", "The sample database");
  }

  // Shows what an open answered: the map always, the rest when it loads.
  function show(result, name, shownName) {
    if (!result.report) {
      close();
      say(shownName + " was not opened: " + result.error + " No database is open.");
      return false;
    }
    opened = result;
    fileName = result.ok ? name : null;
    const r = result.report;
    if (result.ok) {
      say(shownName + ": " + counted(r.size, "byte") + ", " + counted(r.configs, "Config") + ", " +
          counted(r.records, "AppRecord") + ", " + counted(r.strings, "string") + ".");
    } else if (result.error) {
      say(shownName + " was not loaded: " + result.error + " Nothing of it can be edited or downloaded.");
    } else {
      say(shownName + " will not load: " + (r.fault ? faultText(r.fault) + "."
          : "the library refused it" + (result.messages.length ? " (" + result.messages.join("; ") + ")" : "") +
            ".") + " Nothing of it can be edited or downloaded.");
    }
    sections({ diagnose: true, loads: result.ok });
    const at = callNumber("cvcdb_web_pieces") / 4;
    words = lib.HEAPU32.slice(at, at + 4 * r.pieces);
    sortPieces();
    selected = -1;
    view = { from: 0, span: Math.max(r.size, 1) };
    showSummary();
    showHex();
    drawMap(true);
    showPiece();
    if (result.ok) {
      applyFilter();
      loadRecord();
    }
    return true;
  }

  function faultText(fault) {
    return fault.message + (fault.link === null ? "" : " (the link at offset " + fault.link + ")");
  }

  // Offsets and indices as one number each, sorted natively: quick also for
  // millions of pieces.
  function sortPieces() {
    const count = pieceCount();
    let sorted = true;
    for (let i = 1; i < count && sorted; ++i) sorted = offsetOf(i - 1) <= offsetOf(i);
    byOffset = new Uint32Array(count);
    if (sorted) {
      for (let i = 0; i < count; ++i) byOffset[i] = i;
      return;
    }
    const keys = new Float64Array(count);
    const shift = 2 ** 25;  // more than the pieces of a 64 MiB image
    for (let i = 0; i < count; ++i) keys[i] = offsetOf(i) * shift + i;
    keys.sort();
    for (let i = 0; i < count; ++i) byOffset[i] = keys[i] % shift;
  }

  // Re-reads the database after an edit, keeping the filter, the page of
  // the tree and the record in the editor.
  function refresh() {
    const keep = { start: treeStart, editing };
    show(call("cvcdb_web_open", 0), fileName, fileName);
    if (!opened || !opened.ok) return;
    treeStart = keep.start;
    applyFilter(true);
    if (keep.editing) {
      $("record-config").value = keep.editing.config + 1;
      $("record-pick").value = keep.editing.record + 1;
      loadRecord();
    }
  }

  // --- Diagnose: the map of the bytes -----------------------------------

  function showSummary() {
    const r = opened.report;
    $("summary").textContent = counted(r.size, "byte") + ": " + counted(r.configs, "Config") + ", " +
        counted(r.records, "AppRecord") + ", " + counted(r.strings, "string") +
        (r.wellFormed ? "; well formed" + (r.unreached ? " (" + counted(r.unreached, "byte") + " lie in no piece)" : "")
                      : "; the walk stopped here");
    const fault = $("fault");
    fault.hidden = r.wellFormed;
    if (!r.wellFormed) {
      fault.textContent = "malformed: " + faultText(r.fault) + ". The map shows the pieces met before it" +
          (r.fault.link === null ? "." : "; the link is marked in red" +
            (r.fault.target ? ", and the bytes it points at are outlined in red." : "."));
    }
    const legend = $("legend");
    legend.textContent = "";
    const entries = Object.entries(COLOURS).concat([["slot padding", COLOURS["string slot"] + "55"],
        [r.wellFormed ? "no link reaches" : "not reached before the walk stopped", UNREACHED]]);
    if (r.fault && r.fault.link !== null) entries.push(["the link that breaks a limit", BAD]);
    if (r.fault && r.fault.target) entries.push(["what that link points at", TARGET]);
    for (const [label, colour] of entries) {
      const item = element("span", label);
      const swatch = element("i");
      swatch.style.background = colour;
      item.prepend(swatch);
      legend.append(item);
    }
  }

  // The bytes around the link that breaks a limit, and those it points at.
  function showHex() {
    const hex = $("hex");
    hex.textContent = "";
    const fault = opened.report.fault;
    hex.hidden = !fault || fault.link === null;
    if (hex.hidden) return;
    const around = Math.max(0, Math.floor(fault.link / 16) * 16 - 32);
    hex.append(element("div", "The bytes around the link at offset " + fault.link + ":"));
    hexRows(hex, around, 80, [fault.link, fault.link + 4], fault.target);
    if (fault.target && (fault.target[0] < around || fault.target[0] >= around + 80)) {
      const from = Math.floor(fault.target[0] / 16) * 16;
      hex.append(element("div", "The bytes it points at, from offset " + fault.target[0] + ":"));
      hexRows(hex, from, Math.min(64, fault.target[1] - from + 15), null, fault.target);
    }
  }

  function hexRows(parent, from, count, link, target) {
    const r = call("cvcdb_web_bytes", from, count);
    if (!r.ok) return;
    for (let row = 0; row < r.bytes.length; row += 16) {
      const line = element("div");
      line.append(String(r.from + row).padStart(10, " ") + " ");
      for (let k = row; k < Math.min(row + 16, r.bytes.length); ++k) {
        const at = r.from + k;
        const text = r.bytes[k].toString(16).padStart(2, "0");
        const inLink = link && at >= link[0] && at < link[1];
        const inTarget = target && at >= target[0] && at < target[1];
        line.append(" ");
        line.append(inLink ? element("span", text, "link") : inTarget ? element("mark", text) : text);
      }
      parent.append(line);
    }
  }

  function geometry(canvas) {
    const rowHeight = Math.round(14 * ratioPixel());
    const rows = Math.max(1, Math.floor(canvas.height / rowHeight));
    const perRow = Math.max(1, Math.ceil(view.span / rows));
    return { rowHeight, rows, perRow, scale: canvas.width / perRow };
  }

  function ratioPixel() { return Math.max(1, Math.round(window.devicePixelRatio || 1)); }

  // Draws bytes [from, to) of the view, row by row. `painted` keeps the
  // byte up to which whole pixels are already drawn, so that millions of
  // pieces narrower than a pixel cost one rectangle a pixel.
  function band(context, g, from, to, colour, painted) {
    from = Math.max(from, view.from, painted ? painted.at : 0);
    to = Math.min(to, view.from + view.span);
    if (from >= to) return;
    context.fillStyle = colour;
    for (let at = from; at < to;) {
      const row = Math.floor((at - view.from) / g.perRow);
      const end = Math.min(to, view.from + (row + 1) * g.perRow);
      const x = (at - view.from - row * g.perRow) * g.scale;
      context.fillRect(x, row * g.rowHeight + 1, Math.max((end - at) * g.scale, 1), g.rowHeight - 2);
      at = end;
    }
    if (painted && g.scale < 1) {
      const perPixel = 1 / g.scale;
      painted.at = view.from + Math.ceil((to - view.from) / perPixel) * perPixel;
    }
  }

  function outline(context, g, from, to, colour) {
    from = Math.max(from, view.from);
    to = Math.min(to, view.from + view.span);
    context.strokeStyle = colour;
    context.lineWidth = 2 * ratioPixel();
    for (let at = from; at < to;) {
      const row = Math.floor((at - view.from) / g.perRow);
      const end = Math.min(to, view.from + (row + 1) * g.perRow);
      const x = (at - view.from - row * g.perRow) * g.scale;
      context.strokeRect(x, row * g.rowHeight, Math.max((end - at) * g.scale, 2), g.rowHeight);
      at = end;
    }
  }

  // The pieces in view, in offset order.
  function* visible() {
    let low = 0, high = byOffset.length;
    while (low < high) {  // the first piece that starts at or after the view
      const middle = (low + high) >> 1;
      if (offsetOf(byOffset[middle]) < view.from) low = middle + 1; else high = middle;
    }
    // A piece that starts before the view may reach into it.
    for (let k = Math.max(0, low - 8); k < byOffset.length; ++k) {
      const p = byOffset[k];
      if (offsetOf(p) >= view.from + view.span) return;
      yield p;
    }
  }

  function drawBase(canvas) {
    const g = geometry(canvas);
    const layer = document.createElement("canvas");
    layer.width = canvas.width;
    layer.height = canvas.height;
    const context = layer.getContext("2d");
    const r = opened.report;
    band(context, g, 0, r.size, UNREACHED);
    const painted = { at: 0 };
    for (const i of visible()) {
      const offset = offsetOf(i), size = sizeOf(i), padding = paddingOf(i);
      band(context, g, offset, offset + size, COLOURS[kindOf(i)], painted);
      if (padding) band(context, g, offset + size, offset + size + padding, COLOURS[kindOf(i)] + "55", painted);
    }
    // A thin gap where each piece begins, where pieces are wide enough to show it.
    if (g.scale * 12 >= 4) {
      context.fillStyle = "#fff";
      for (const i of visible()) {
        if (offsetOf(i) < view.from) continue;
        const row = Math.floor((offsetOf(i) - view.from) / g.perRow);
        context.fillRect((offsetOf(i) - view.from - row * g.perRow) * g.scale, row * g.rowHeight,
                         ratioPixel(), g.rowHeight);
      }
    }
    if (r.fault && r.fault.target) {
      band(context, g, r.fault.target[0], r.fault.target[1], TARGET);
      outline(context, g, r.fault.target[0], r.fault.target[1], BAD);
    }
    if (r.fault && r.fault.link !== null) {
      const link = Math.min(r.fault.link, Math.max(r.size - 4, 0));
      band(context, g, link, link + 4, BAD);
      outline(context, g, link, link + 4, BAD);
    }
    return layer;
  }

  function drawMap(again) {
    const canvas = $("map");
    const ratio = window.devicePixelRatio || 1;
    const width = Math.round(canvas.clientWidth * ratio), height = Math.round(canvas.clientHeight * ratio);
    if (again || !base || canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      base = drawBase(canvas);
    }
    const context = canvas.getContext("2d");
    context.clearRect(0, 0, canvas.width, canvas.height);
    context.drawImage(base, 0, 0);
    if (selected >= 0) {
      outline(context, geometry(canvas), offsetOf(selected),
              offsetOf(selected) + sizeOf(selected) + paddingOf(selected), "#000");
    }
    $("zoom-range").textContent = view.span >= opened.report.size ? "the whole image"
        : "bytes " + view.from + " to " + (view.from + view.span) + " of " + opened.report.size;
  }

  // Zooms around a byte: factor < 1 shows less.
  function zoom(factor, around) {
    const size = Math.max(opened.report.size, 1);
    const span = Math.min(size, Math.max(64, Math.round(view.span * factor)));
    const centre = around !== undefined ? around : selected >= 0 ? offsetOf(selected) : view.from + view.span / 2;
    const from = Math.min(Math.max(0, Math.round(centre - span / 2)), size - span);
    view = { from, span };
    drawMap(true);
  }

  // Brings a piece into view, zoomed in far enough to tell it from the others.
  function reveal(index) {
    const offset = offsetOf(index), end = offset + sizeOf(index) + paddingOf(index);
    const wanted = Math.max(256, (end - offset) * 16);
    if (offset < view.from || end > view.from + view.span || view.span > wanted * 64) {
      view.span = Math.min(Math.max(opened.report.size, 1), Math.max(wanted, Math.min(view.span, wanted * 8)));
      zoom(1, (offset + end) / 2);
    }
  }

  let place = null;  // where the selected piece lies in the tree

  function showPiece() {
    const r = opened.report;
    place = null;
    let text = "Point at a piece, or focus the map and use the arrow keys.";
    if (selected >= 0) {
      const piece = call("cvcdb_web_piece", selected);
      text = piece.ok ? piece.line : piece.error;
      if (piece.ok && piece.place && piece.place.config >= 0) {
        place = piece.place;
        text += ". In the tree: Config " + (place.config + 1) +
            (place.record >= 0 ? ", record " + (place.record + 1) : "") +
            (place.list ? ", " + place.list + " string " + (place.string + 1) : "");
      }
      if (r.fault && selected === pieceCount() - 1) {
        text += ". The walk stopped after it: " + faultText(r.fault) + ".";
      }
    }
    $("piece").textContent = text;
    $("piece-in-tree").hidden = place === null;
  }

  function pieceAt(offset) {
    let low = 0, high = byOffset.length - 1, found = -1;
    while (low <= high) {  // the last piece that starts at or before the offset
      const middle = (low + high) >> 1;
      if (offsetOf(byOffset[middle]) <= offset) { found = middle; low = middle + 1; }
      else high = middle - 1;
    }
    for (let i = found; i >= 0 && i > found - 8; --i) {
      const p = byOffset[i];
      if (offset < offsetOf(p) + sizeOf(p) + paddingOf(p)) return p;
    }
    return -1;
  }

  function select(index) {
    selected = index;
    if (index >= 0) reveal(index);
    drawMap(false);
    showPiece();
  }

  function offsetUnder(event) {
    const canvas = $("map");
    const box = canvas.getBoundingClientRect();
    const g = geometry(canvas);
    const x = (event.clientX - box.left) * canvas.width / box.width;
    const y = (event.clientY - box.top) * canvas.height / box.height;
    const row = Math.floor(y / g.rowHeight);
    return view.from + row * g.perRow + Math.floor(x / g.scale);
  }

  function pointAt(event) {
    const offset = offsetUnder(event);
    if (offset < 0 || offset >= Math.min(opened.report.size, view.from + view.span)) return;
    const index = pieceAt(offset);
    if (index !== selected) {
      selected = index;
      drawMap(false);
      showPiece();
    }
  }

  function mapKey(event) {
    const count = pieceCount();
    const moves = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };
    if (event.key === "+" || event.key === "=") {
      zoom(0.5);
    } else if (event.key === "-") {
      zoom(2);
    } else if (count === 0) {
      return;
    } else if (event.key in moves) {
      select(Math.min(count - 1, Math.max(0, (selected < 0 ? -1 : selected) + moves[event.key])));
    } else if (event.key === "Home") {
      select(0);
    } else if (event.key === "End") {
      select(count - 1);
    } else {
      return;
    }
    event.preventDefault();
  }

  // The map shows a piece of the tree: a Config's block or a record's.
  function showBytes(config, record) {
    const index = callNumber("cvcdb_web_piece_of", config, record);
    if (index < 0) return;
    select(index);
    $("diagnose").scrollIntoView();
    $("map").focus();
  }

  // --- See: the tree ------------------------------------------------------

  function recordNode(config, record) {
    const details = element("details");
    details.dataset.record = record.index;
    details.append(element("summary", record.lines[0].trim()));
    details.append(element("div", record.lines.slice(1).join("\n"), "lines"));
    details.append(button("Show its bytes", () => showBytes(config, record.index)));
    details.append(button("Edit this record", () => {
      $("record-config").value = config + 1;
      $("record-pick").value = record.index + 1;
      loadRecord();
      $("record-form").scrollIntoView();
      $("record-features").focus();
    }));
    return details;
  }

  // Fills an open Config with a page of its records.
  function fillRecords(details, config, start, open) {
    while (details.childElementCount > 1) details.lastChild.remove();
    const r = call("cvcdb_web_records", config, start, RECORDS_SHOWN);
    if (!r.ok) return details.append(element("div", r.error));
    details.append(button("Show its bytes", () => showBytes(config, -1)));
    for (const record of r.records) {
      const node = recordNode(config, record);
      node.open = open;
      details.append(node);
    }
    if (r.total > RECORDS_SHOWN) {
      const pager = element("div", undefined, "pager");
      const previous = button("Previous records", () => fillRecords(details, config, start - RECORDS_SHOWN, false));
      const next = button("Next records", () => fillRecords(details, config, start + RECORDS_SHOWN, false));
      previous.disabled = start === 0;
      next.disabled = start + RECORDS_SHOWN >= r.total;
      pager.append(previous, element("span", " records " + (start + 1) + " to " +
          Math.min(start + RECORDS_SHOWN, r.total) + " of " + r.total + " "), next);
      details.append(pager);
    }
    details.dataset.start = start;
  }

  function renderTree(expand) {
    const tree = $("tree");
    tree.textContent = "";
    const r = call("cvcdb_web_configs", treeStart, CONFIGS_SHOWN);
    if (!r.ok) return tree.append(element("p", r.error));
    for (const config of r.configs) {
      const details = element("details");
      details.dataset.index = config.index;
      const records = config.matched === null ? counted(config.records, "record")
          : counted(config.matched, "record") + " of " + config.records + " match";
      details.append(element("summary", config.line + "  " + records));
      // Records are fetched and made when the Config opens: a large file stays quick.
      details.addEventListener("toggle", () => {
        if (details.open && details.childElementCount === 1) fillRecords(details, config.index, 0, expand.records);
      });
      tree.append(details);
      if (expand.configs) details.open = true;
    }
    $("tree-pager").hidden = r.total <= CONFIGS_SHOWN;
    $("tree-previous").disabled = treeStart === 0;
    $("tree-next").disabled = treeStart + CONFIGS_SHOWN >= r.total;
    $("tree-range").textContent = " Configs " + (treeStart + 1) + " to " +
        Math.min(treeStart + CONFIGS_SHOWN, r.total) + " of " + r.total + " ";
  }

  // Narrows the tree; a small database, or a filter that few Configs
  // match, shows them open.
  function applyFilter(keepPage) {
    const text = $("filter").value;
    const r = call("cvcdb_web_filter", text);
    if (!r.ok) return ($("filter-result").textContent = r.error);
    if (!keepPage) treeStart = 0;
    if (treeStart >= r.shown) treeStart = 0;
    const small = opened.loaded <= SMALL.configs && opened.report.records <= SMALL.records &&
        opened.report.strings <= SMALL.strings;
    const few = text !== "" && r.shown <= 10;
    $("filter-result").textContent = text === "" ? "" : counted(r.shown, "Config") + " match" +
        (r.shown === 1 ? "es" : "") + (r.appId ? " (by name, or holding a record of " + r.appId + ")" : " by name");
    renderTree({ configs: small || few, records: small || (few && r.appId !== null) });
  }

  // Opens the tree where the selected piece lies.
  function showInTree() {
    if (!place) return;
    const target = place;
    $("filter").value = "";
    treeStart = Math.floor(target.config / CONFIGS_SHOWN) * CONFIGS_SHOWN;
    applyFilter(true);
    const details = $("tree").querySelector('details[data-index="' + target.config + '"]');
    if (!details) return;
    details.open = true;
    let found = details;
    if (target.record >= 0) {
      fillRecords(details, target.config, Math.floor(target.record / RECORDS_SHOWN) * RECORDS_SHOWN, false);
      const record = details.querySelector('details[data-record="' + target.record + '"]');
      if (record) {
        record.open = true;
        found = record;
      }
    } else if (details.childElementCount === 1) {
      fillRecords(details, target.config, 0, false);
    }
    for (const old of $("tree").querySelectorAll(".found")) old.classList.remove("found");
    found.classList.add("found");
    found.scrollIntoView();
    found.querySelector("summary").focus();
  }

  // --- Ask and edit -------------------------------------------------------

  function answerLatest(event) {
    event.preventDefault();
    const r = call("cvcdb_web_latest", $("latest-id").value, $("latest-major").value);
    $("answer").textContent = r.ok ? r.lines.join("\n") : r.error;
  }

  function answerRom(event) {
    event.preventDefault();
    const r = call("cvcdb_web_rominfo", $("rom-id").value);
    $("answer").textContent = r.ok ? r.lines.join("\n") : r.error;
  }

  function edited(result) {
    if (result.emptied) {
      close();
      removeFile(DATABASE);
      say("No database is open: " + result.done);
    } else if (result.ok || result.reopen) {
      refresh();
    }
    $("edit-result").textContent = result.ok ? result.done : result.error;
  }

  // --- The record editor ----------------------------------------------------

  const lineCount = (area) => (area.value === "" ? 0 : area.value.split("\n").length);

  function showLineCounts() {
    for (const [list, count] of [["first", "record-first-count"], ["second", "record-second-count"]]) {
      const area = $("record-" + list);
      const lines = lineCount(area);
      // A count that stood for its list's length goes on standing for it.
      if ($(count).value === String(area.dataset.lines)) $(count).value = lines;
      area.dataset.lines = lines;
      $("record-" + list + "-lines").textContent = "(" + counted(lines, "string") + ")";
    }
  }

  function loadRecord() {
    const config = Number($("record-config").value) - 1, record = Number($("record-pick").value) - 1;
    const r = call("cvcdb_web_record", config, record);
    $("record-fields").hidden = !r.ok;
    editing = null;
    if (!r.ok) return ($("record-which").textContent = r.error);
    editing = { config, record, appId: r.appId };
    $("record-which").textContent = r.config + ", record " + (record + 1) + " of " + r.records + ": app " + r.appId;
    $("record-features").value = r.features;
    $("record-first-count").value = r.firstCount;
    $("record-second-count").value = r.secondCount;
    $("record-first").value = r.first.join("\n");
    $("record-second").value = r.second.join("\n");
    $("record-first").dataset.lines = r.first.length;
    $("record-second").dataset.lines = r.second.length;
    showLineCounts();
  }

  function saveRecord(event) {
    event.preventDefault();
    if (!editing) return;
    const lines = (area) => ($(area).value === "" ? [] : $(area).value.split("\n"));
    const edit = {
      config: editing.config, record: editing.record, appId: editing.appId,
      features: $("record-features").value,
      firstCount: $("record-first-count").value, secondCount: $("record-second-count").value,
      first: lines("record-first"), second: lines("record-second"),
    };
    edited(call("cvcdb_web_save_record", JSON.stringify(edit)));
  }

  // --- Downloads ------------------------------------------------------------

  function download(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const link = element("a");
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  function downloadDatabase() {
    if (!fileName) return;
    try {
      download(lib.FS.readFile(DATABASE), fileName, "application/octet-stream");
    } catch (error) {
      say("The database could not be read for the download: " + error);
    }
  }

  function downloadJson() {
    if (!fileName) return;
    const r = call("cvcdb_web_export");
    if (!r.ok) return say(r.error);
    try {
      download(lib.FS.readFile(JSON_OUT), fileName.replace(/\.cvc$/i, "") + ".json", "application/json");
    } catch (error) {
      say(failure(error instanceof RangeError ? error : new RangeError(String(error))).error);
    } finally {
      removeFile(JSON_OUT);
    }
  }

  function wire() {
    $("file").addEventListener("change", (e) => {
      openFile(e.target.files[0]);
      e.target.value = "";  // so that the same file can be opened again
    });
    $("sample-open").addEventListener("click", openSample);
    const drop = $("drop");
    drop.addEventListener("dragover", (e) => { e.preventDefault(); drop.classList.add("over"); });
    drop.addEventListener("dragleave", () => drop.classList.remove("over"));
    drop.addEventListener("drop", (e) => {
      e.preventDefault();
      drop.classList.remove("over");
      openFile(e.dataTransfer.files[0]);
    });
    const map = $("map");
    map.addEventListener("mousemove", pointAt);
    map.addEventListener("click", pointAt);
    map.addEventListener("keydown", mapKey);
    map.addEventListener("wheel", (e) => {
      if (!e.ctrlKey) return;
      e.preventDefault();
      zoom(e.deltaY < 0 ? 0.5 : 2, offsetUnder(e));
    });
    $("zoom-in").addEventListener("click", () => zoom(0.25));
    $("zoom-out").addEventListener("click", () => zoom(4));
    $("zoom-all").addEventListener("click", () => zoom(Infinity));
    $("piece-in-tree").addEventListener("click", showInTree);
    window.addEventListener("resize", () => opened && drawMap(true));
    let pending = 0;
    $("filter").addEventListener("input", () => {
      clearTimeout(pending);
      pending = setTimeout(() => applyFilter(false), 120);
    });
    $("tree-previous").addEventListener("click", () => { treeStart -= CONFIGS_SHOWN; applyFilter(true); });
    $("tree-next").addEventListener("click", () => { treeStart += CONFIGS_SHOWN; applyFilter(true); });
    $("latest-form").addEventListener("submit", answerLatest);
    $("rom-form").addEventListener("submit", answerRom);
    $("merge-form").addEventListener("submit", (e) => {
      e.preventDefault();
      const file = $("merge-file").files[0];
      if (!file) return edited({ ok: false, error: "Choose a file to merge first." });
      if (file.size > LIMIT) return edited({ ok: false, error: "The file to merge is larger than 64 MiB." });
      file.arrayBuffer().then((buffer) => {
        const refused = writeFile(INCOMING, new Uint8Array(buffer));
        edited(refused ? { ok: false, error: refused } : call("cvcdb_web_merge", file.name));
      }, (error) => edited({ ok: false, error: file.name + " could not be read: " + error.message }));
    });
    $("remove-form").addEventListener("submit", (e) => {
      e.preventDefault();
      edited(call("cvcdb_web_remove", $("remove-id").value, $("remove-major").value));
    });
    $("convert-form").addEventListener("submit", (e) => {
      e.preventDefault();
      edited(call("cvcdb_web_convert", $("convert-old").value, $("convert-new").value));
    });
    $("record-load").addEventListener("click", loadRecord);
    $("record-config").addEventListener("change", loadRecord);
    $("record-pick").addEventListener("change", loadRecord);
    $("record-first").addEventListener("input", showLineCounts);
    $("record-second").addEventListener("input", showLineCounts);
    $("record-form").addEventListener("submit", saveRecord);
    $("download").addEventListener("click", downloadDatabase);
    $("download-json").addEventListener("click", downloadJson);
  }

  createCvcdb().then((module) => {
    lib = module;
    lib._cvcdb_web_start();
    for (const folder of ["/device", "/device/windows", "/work"]) lib.FS.mkdir(folder);
    wire();
    document.body.dataset.ready = "true";
  });
})();
