// The page: the bytes of an opened file go through the library in
// WebAssembly (createCvcdb, embedded above) on its in-memory file system.
"use strict";
(function () {
  const LIMIT = 64 * 1024 * 1024;
  const DATABASE = "/device/windows/zrapps1.cvc";
  const COLOURS = {
    "Config": "#1f5fa8", "AppRecord": "#e07b00", "StringNode": "#2f8f2f",
    "name slot": "#8250c4", "string slot": "#138d9c",
  };
  const UNREACHED = "#dcdfe4";
  const KINDS = ["Config", "AppRecord", "StringNode", "name slot", "string slot"];
  const $ = (id) => document.getElementById(id);
  let lib = null;
  let opened = null;       // the last answer of cvcdb_web_open
  let words = new Uint32Array(0);  // its pieces: kind, offset, size, padding
  let fileName = "zrapps1.cvc";
  let selected = -1;       // the selected piece, in walk order
  let byOffset = [];       // piece indices sorted by offset

  function call(name, ...args) {
    const types = args.map((a) => (typeof a === "number" ? "number" : "string"));
    return JSON.parse(lib.ccall(name, "string", types, args));
  }

  const pieceCount = () => words.length / 4;
  const kindOf = (i) => KINDS[words[4 * i]];
  const offsetOf = (i) => words[4 * i + 1];
  const sizeOf = (i) => words[4 * i + 2];
  const paddingOf = (i) => words[4 * i + 3];

  // A string as the tool prints it: quotes, backslashes and control
  // characters escaped, and lone surrogates as \uXXXX.
  function quoted(value) {
    const units = typeof value === "string" ? null : value.utf16;
    const text = units ? String.fromCharCode(...units) : value;
    let out = "";
    for (let i = 0; i < text.length; ++i) {
      const unit = text.charCodeAt(i);
      const next = text.charCodeAt(i + 1);
      if (unit >= 0xd800 && unit <= 0xdbff && next >= 0xdc00 && next <= 0xdfff) {
        out += text[i] + text[i + 1];
        ++i;
      } else if (text[i] === '"' || text[i] === "\\") {
        out += "\\" + text[i];
      } else if (unit < 0x20 || (unit >= 0x7f && unit < 0xa0) || (unit >= 0x202a && unit <= 0x202e) ||
                 (unit >= 0x2066 && unit <= 0x2069) || (unit >= 0xd800 && unit <= 0xdfff)) {
        out += "\\u" + unit.toString(16).toUpperCase().padStart(4, "0");
      } else {
        out += text[i];
      }
    }
    return out;
  }

  function element(tag, text, className) {
    const node = document.createElement(tag);
    if (text !== undefined) node.textContent = text;
    if (className) node.className = className;
    return node;
  }

  function say(text) { $("status").textContent = text; }

  // --- Open -------------------------------------------------------------

  function openFile(file) {
    if (!file) return;
    if (file.size > LIMIT) {
      say(file.name + " is " + file.size + " bytes: larger than the 64 MiB this page opens. " +
          "Use the cvcdb tool for it.");
      return;
    }
    file.arrayBuffer().then((buffer) => {
      const bytes = new Uint8Array(buffer);
      fileName = file.name.replace(/\.json$/i, ".cvc");
      if (/\.json$/i.test(file.name)) {
        const result = call("cvcdb_web_import", new TextDecoder().decode(bytes));
        if (!result.ok) return say(file.name + ": " + result.error);
      } else {
        lib.FS.writeFile(DATABASE, bytes);
      }
      refresh(file.name);
    });
  }

  function refresh(name) {
    opened = call("cvcdb_web_open");
    const r = opened.report;
    if (opened.ok) {
      say((name || fileName) + ": " + r.size + " bytes, " + r.configs + " Configs, " + r.records +
          " AppRecords, " + r.strings + " strings.");
    } else {
      say((name || fileName) + " will not load: " +
          (r.fault ? r.fault.message + " (the link at offset " + r.fault.link + ")."
                   : "the library refused it."));
    }
    for (const id of ["diagnose", "see", "ask", "edit", "save"]) $(id).hidden = false;
    for (const id of ["ask", "edit", "save"]) $(id).hidden = !opened.ok;
    $("see").hidden = !opened.ok;
    selected = -1;
    const at = lib.ccall("cvcdb_web_pieces", "number", [], []) / 4;
    words = lib.HEAPU32.slice(at, at + 4 * r.pieces);
    // Walk order is offset order in the writer's layout; sort only otherwise.
    byOffset = Array.from({ length: r.pieces }, (_, i) => i);
    if (!byOffset.every((p, i) => i === 0 || offsetOf(byOffset[i - 1]) <= offsetOf(p))) {
      byOffset.sort((a, b) => offsetOf(a) - offsetOf(b));
    }
    showSummary();
    drawMap();
    showPiece();
    if (opened.ok) {
      renderTree();
      fillRecordPicker();
    }
  }

  // --- Diagnose: the map of the bytes -----------------------------------

  function showSummary() {
    const r = opened.report;
    $("summary").textContent = r.size + " bytes: " + r.configs + " Configs, " + r.records +
        " AppRecords, " + r.strings + " strings" +
        (r.wellFormed ? "; well formed" + (r.unreached ? " (" + r.unreached + " bytes lie in no piece)" : "")
                      : "; the walk stopped here");
    const fault = $("fault");
    fault.hidden = r.wellFormed;
    if (!r.wellFormed) {
      fault.textContent = "malformed: " + r.fault.message + " (the link at offset " + r.fault.link +
          "). The map shows the pieces met before it; the link is marked in red.";
    }
    const legend = $("legend");
    legend.textContent = "";
    const entries = Object.entries(COLOURS).concat([["slot padding", COLOURS["string slot"] + "55"],
                                                     ["no link reaches", UNREACHED]]);
    if (!r.wellFormed) entries.push(["the link that breaks a limit", "#b3261e"]);
    for (const [label, colour] of entries) {
      const item = element("span", label);
      const swatch = element("i");
      swatch.style.background = colour;
      item.prepend(swatch);
      legend.append(item);
    }
  }

  function geometry(canvas) {
    const size = Math.max(opened.report.size, 1);
    const rowHeight = 14;
    const rows = Math.max(1, Math.floor(canvas.height / rowHeight));
    const perRow = Math.ceil(size / rows);
    return { rowHeight, rows, perRow, scale: canvas.width / perRow };
  }

  // Fills the bytes [from, to) row by row.
  function band(context, g, from, to, colour) {
    context.fillStyle = colour;
    for (let at = from; at < to;) {
      const row = Math.floor(at / g.perRow);
      const end = Math.min(to, (row + 1) * g.perRow);
      const x = (at - row * g.perRow) * g.scale;
      context.fillRect(x, row * g.rowHeight + 1, Math.max((end - at) * g.scale, 1), g.rowHeight - 2);
      at = end;
    }
  }

  function outline(context, g, from, to, colour) {
    context.strokeStyle = colour;
    context.lineWidth = 2;
    for (let at = from; at < to;) {
      const row = Math.floor(at / g.perRow);
      const end = Math.min(to, (row + 1) * g.perRow);
      const x = (at - row * g.perRow) * g.scale;
      context.strokeRect(x, row * g.rowHeight, Math.max((end - at) * g.scale, 2), g.rowHeight);
      at = end;
    }
  }

  function ratioPixel() { return Math.max(1, Math.round(window.devicePixelRatio || 1)); }

  function drawMap() {
    const canvas = $("map");
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.round(canvas.clientWidth * ratio);
    canvas.height = Math.round(canvas.clientHeight * ratio);
    const context = canvas.getContext("2d");
    const r = opened.report;
    const g = geometry(canvas);
    context.clearRect(0, 0, canvas.width, canvas.height);
    band(context, g, 0, r.size, UNREACHED);
    for (let i = 0; i < pieceCount(); ++i) {
      const offset = offsetOf(i), size = sizeOf(i), padding = paddingOf(i);
      band(context, g, offset, offset + size, COLOURS[kindOf(i)]);
      if (padding) band(context, g, offset + size, offset + size + padding, COLOURS[kindOf(i)] + "55");
    }
    // A thin gap where each piece begins, where pieces are wide enough to show it.
    if (g.scale * 12 >= 4) {
      context.fillStyle = "#fff";
      for (let i = 0; i < pieceCount(); ++i) {
        const row = Math.floor(offsetOf(i) / g.perRow);
        context.fillRect((offsetOf(i) - row * g.perRow) * g.scale, row * g.rowHeight, ratioPixel(), g.rowHeight);
      }
    }
    if (r.fault) {
      const link = Math.min(r.fault.link, Math.max(r.size - 4, 0));
      band(context, g, link, link + 4, "#b3261e");
      outline(context, g, link, link + 4, "#b3261e");
    }
    if (selected >= 0) {
      outline(context, g, offsetOf(selected), offsetOf(selected) + sizeOf(selected) + paddingOf(selected), "#000");
    }
  }

  function describePiece(piece) {
    const skip = new Set(["offset", "size", "kind", "string", "padding", "messages"]);
    const fields = Object.entries(piece).filter(([key]) => !skip.has(key))
        .map(([key, value]) => key + "=" + value).join(" ");
    const text = piece.string !== undefined ? '"' + quoted(piece.string) + '"' +
        (piece.padding ? ", then " + piece.padding + " bytes of slot padding" : "") : fields;
    return piece.kind + " at offset " + piece.offset + ", " + piece.size + " bytes: " + text;
  }

  function showPiece() {
    const r = opened.report;
    let text = selected >= 0 ? describePiece(call("cvcdb_web_piece", selected))
                             : "Point at a piece, or focus the map and use the arrow keys.";
    if (selected >= 0 && r.fault && selected === pieceCount() - 1) {
      text += ". The walk stopped after it: " + r.fault.message + " (the link at offset " +
          r.fault.link + ").";
    }
    $("piece").textContent = text;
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
    drawMap();
    showPiece();
  }

  function pointAt(event) {
    const canvas = $("map");
    const box = canvas.getBoundingClientRect();
    const g = geometry(canvas);
    const x = (event.clientX - box.left) * canvas.width / box.width;
    const y = (event.clientY - box.top) * canvas.height / box.height;
    const row = Math.floor(y / g.rowHeight);
    const offset = row * g.perRow + Math.floor(x / g.scale);
    if (offset >= 0 && offset < opened.report.size) {
      const index = pieceAt(offset);
      if (index !== selected) select(index);
    }
  }

  function mapKey(event) {
    const count = pieceCount();
    if (count === 0) return;
    const moves = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };
    if (event.key in moves) {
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

  // --- See: the tree ------------------------------------------------------

  function listLine(label, count, list) {
    const length = list.length;
    return "    " + label + " (" + count + (count > length ? ", the list holds only " + length : "") +
        "):" + list.map((s) => ' "' + quoted(s) + '"').join("");
  }

  function recordNode(record) {
    const details = element("details");
    details.dataset.appId = record.appId;
    details.append(element("summary", "app " + record.appId + "  features " + record.features));
    const strings = element("div", undefined, "strings");
    strings.append(element("div", listLine("first ", record.firstCount, record.first)));
    strings.append(element("div", listLine("second", record.secondCount, record.second)));
    details.append(strings);
    return details;
  }

  function renderTree() {
    const tree = $("tree");
    tree.textContent = "";
    opened.configs.forEach((config, index) => {
      const details = element("details");
      details.dataset.name = quoted(config.name);
      details.append(element("summary", 'Config "' + quoted(config.name) + '"  ' + config.records + " records"));
      // Records are fetched and made when the Config opens: a large file stays quick.
      details.addEventListener("toggle", () => {
        if (details.open && details.childElementCount === 1) {
          for (const record of call("cvcdb_web_config", index).records) details.append(recordNode(record));
          applyFilter();
        }
      });
      tree.append(details);
    });
    applyFilter();
  }

  function identifier(text) {
    const t = text.trim();
    if (/^0[xX][0-9a-fA-F]{1,8}$/.test(t)) return parseInt(t.slice(2), 16);
    if (/^[0-9]{1,10}$/.test(t) && Number(t) <= 0xffffffff) return Number(t);
    return null;
  }

  let lastFind = { text: null, configs: new Set() };

  function applyFilter() {
    const text = $("filter").value.trim();
    const id = identifier(text);
    const hex = id === null ? null : "0x" + id.toString(16).toUpperCase().padStart(8, "0");
    if (hex !== null && lastFind.text !== hex) {
      lastFind = { text: hex, configs: new Set(call("cvcdb_web_find", hex).configs) };
    }
    Array.from($("tree").children).forEach((config, index) => {
      const byName = text === "" || config.dataset.name.includes(text);
      const byId = hex !== null && lastFind.configs.has(index);
      config.hidden = !(byName || byId);
      for (const record of config.querySelectorAll("details")) {
        record.hidden = !byName && hex !== null && record.dataset.appId !== hex;
      }
    });
  }

  // --- Ask and edit -------------------------------------------------------

  function text(value) { return value === null ? "(none)" : quoted(value); }

  function answerLatest(event) {
    event.preventDefault();
    const r = call("cvcdb_web_latest", $("latest-id").value.trim(), $("latest-major").value.trim());
    $("answer").textContent = !r.ok ? r.error : !r.installed
        ? r.appId + " is not installed" + (r.major !== null ? " in major version " + r.major : "")
        : "version: " + text(r.version) + "\nsuite:   " + text(r.suite);
  }

  function answerRom(event) {
    event.preventDefault();
    const r = call("cvcdb_web_rominfo", $("rom-id").value.trim());
    $("answer").textContent = !r.ok ? r.error : "rom:     " + text(r.rom) + "\nversion: " + text(r.version);
  }

  function edited(result) {
    $("edit-result").textContent = result.ok ? result.done : result.error;
    if (result.ok) refresh();
  }

  let pickedConfig = null;  // the records of the Config chosen for editing

  function fillRecordPicker() {
    const configs = $("record-config");
    configs.textContent = "";
    opened.configs.forEach((config, index) => {
      const option = element("option", '"' + quoted(config.name) + '"');
      option.value = index;
      configs.append(option);
    });
    fillRecords();
  }

  function fillRecords() {
    const pick = $("record-pick");
    pick.textContent = "";
    pickedConfig = call("cvcdb_web_config", Number($("record-config").value || 0));
    (pickedConfig.records || []).forEach((record, index) => {
      const option = element("option", "app " + record.appId + " (" + (index + 1) + ")");
      option.value = index;
      pick.append(option);
    });
    showRecord();
  }

  function showRecord() {
    if (!$("record-pick").value) return;
    const record = pickedConfig.records[Number($("record-pick").value)];
    $("record-features").value = record.features;
    $("record-first").value = record.first.map(quoted).join("\n");
    $("record-second").value = record.second.map(quoted).join("\n");
  }

  // Lines back to strings: a line as shown stands for its string unchanged.
  function readLines(area, before) {
    const lines = area.value.split("\n");
    if (lines.length && lines[lines.length - 1] === "") lines.pop();
    return lines.map((line, i) => (before[i] !== undefined && quoted(before[i]) === line ? before[i] : line));
  }

  function saveRecord(event) {
    event.preventDefault();
    const tree = call("cvcdb_web_export").json;
    const record = tree.configs[Number($("record-config").value)].records[Number($("record-pick").value)];
    const features = identifier($("record-features").value);
    if (features === null) return edited({ ok: false, error: "The features are not decimal or 0x hex." });
    record.features = features;
    for (const [key, count, area] of [["first", "firstCount", "record-first"], ["second", "secondCount", "record-second"]]) {
      const lines = readLines($(area), record[key]);
      if (JSON.stringify(lines) !== JSON.stringify(record[key])) record[count] = lines.length;
      record[key] = lines;
    }
    edited(call("cvcdb_web_import", JSON.stringify(tree)));
  }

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

  function wire() {
    $("file").addEventListener("change", (e) => openFile(e.target.files[0]));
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
    window.addEventListener("resize", () => opened && drawMap());
    $("filter").addEventListener("input", applyFilter);
    $("latest-form").addEventListener("submit", answerLatest);
    $("rom-form").addEventListener("submit", answerRom);
    $("merge-form").addEventListener("submit", (e) => {
      e.preventDefault();
      const file = $("merge-file").files[0];
      if (!file) return edited({ ok: false, error: "Choose a file to merge first." });
      if (file.size > LIMIT) return edited({ ok: false, error: "The file to merge is larger than 64 MiB." });
      file.arrayBuffer().then((buffer) => {
        lib.FS.writeFile("/work/incoming.cvc", new Uint8Array(buffer));
        edited(call("cvcdb_web_merge"));
      });
    });
    $("remove-form").addEventListener("submit", (e) => {
      e.preventDefault();
      edited(call("cvcdb_web_remove", $("remove-id").value.trim(), $("remove-major").value.trim()));
    });
    $("convert-form").addEventListener("submit", (e) => {
      e.preventDefault();
      edited(call("cvcdb_web_convert", $("convert-old").value.trim(), $("convert-new").value.trim()));
    });
    $("record-config").addEventListener("change", fillRecords);
    $("record-pick").addEventListener("change", showRecord);
    $("record-form").addEventListener("submit", saveRecord);
    $("download").addEventListener("click", () =>
      download(lib.FS.readFile(DATABASE), fileName, "application/octet-stream"));
    $("download-json").addEventListener("click", () => {
      const r = call("cvcdb_web_export");
      if (r.ok) download(JSON.stringify(r.json, null, 2) + "\n", fileName.replace(/\.cvc$/i, "") + ".json", "application/json");
    });
  }

  createCvcdb().then((module) => {
    lib = module;
    lib.ccall("cvcdb_web_start", null, [], []);
    for (const folder of ["/device", "/device/windows", "/work"]) lib.FS.mkdir(folder);
    wire();
    document.body.dataset.ready = "true";
  });
})();
