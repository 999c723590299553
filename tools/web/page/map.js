// --- The map of the bytes and the hex view --------------------------------
const COLOURS = {
  "Config": "#1f5fa8", "AppRecord": "#e07b00", "StringNode": "#2f8f2f",
  "name slot": "#8250c4", "string slot": "#138d9c",
};
// Bytes that no link reaches, and slot padding: each at least 3:1 against
// the page's white, padding striped so that it tells from its slot also
// without colour.
const UNREACHED = "#8c939c";
const PADDING = "#138d9c";
const BAD = "#b3261e";
const TARGET = "#f4c7c3";

const map = {
  words: new Uint32Array(0),   // the pieces: kind, offset, size, padding
  byOffset: new Uint32Array(0),  // piece indices sorted by offset
  selected: -1,                // the selected piece, in walk order
  view: { from: 0, span: 1 },  // the bytes the map shows
  base: null,                  // the map without the selection, drawn once per view
  place: null,                 // where the selected piece lies in the tree
};

const pieceCount = () => map.words.length / 4;
const kindOf = (i) => state.limits.kinds[map.words[4 * i]];
const offsetOf = (i) => map.words[4 * i + 1];
const sizeOf = (i) => map.words[4 * i + 2];
const paddingOf = (i) => map.words[4 * i + 3];

function forgetMap() {
  map.words = new Uint32Array(0);
  map.byOffset = new Uint32Array(0);
  map.selected = -1;
  map.base = null;
  map.place = null;
}

// Shows the map of what an open answered, its pieces fetched from the worker.
async function showMap(session) {
  const r = state.opened.report;
  const pieces = await bridge.pieces(r.pieces);
  if (session !== state.session) return;
  if (bridge.failed(pieces)) {
    $("piece").textContent = pieces.error;
    return;
  }
  map.words = pieces.words;
  map.byOffset = pieces.order;
  map.selected = -1;
  map.view = { from: 0, span: Math.max(r.size, 1) };
  showSummary();
  await showHex(session);
  drawMap(true);
  await showPiece();
}
function showSummary() {
  const r = state.opened.report;
  $("summary").textContent = r.line;
  const fault = $("fault");
  fault.hidden = r.wellFormed;
  if (!r.wellFormed) {
    fault.textContent = "malformed: " + r.fault.text + ". The map shows the pieces met before it" +
        (r.fault.link === null ? "." : "; the link is marked in red" +
          (r.fault.target ? ", and the bytes it points at are outlined in red." : "."));
  }
  const legend = $("legend");
  legend.textContent = "";
  const entries = Object.entries(COLOURS).concat([
    ["slot padding", "repeating-linear-gradient(135deg, " + PADDING + " 0 2px, #fff 2px 4px)"],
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

// The bytes around the link that breaks a limit, and those it points at;
// the link's bytes scrolled into view where the rows are wider than the page.
async function showHex(session) {
  const hex = $("hex");
  hex.textContent = "";
  const fault = state.opened.report.fault;
  hex.hidden = !fault || fault.link === null;
  if (hex.hidden) return;
  const around = Math.max(0, Math.floor(fault.link / 16) * 16 - 32);
  const rows = [[around, 80, [fault.link, fault.link + 4],
    "The bytes around the link at offset " + fault.link + ":"]];
  if (fault.target && (fault.target[0] < around || fault.target[0] >= around + 80)) {
    const from = Math.floor(fault.target[0] / 16) * 16;
    rows.push([from, Math.min(64, fault.target[1] - from + 15), null,
      "The bytes it points at, from offset " + fault.target[0] + ":"]);
  }
  for (const [from, count, link, heading] of rows) {
    const r = await bridge.call("cvcdb_web_bytes", from, count);
    if (session !== state.session || !r.ok) return;
    hex.append(element("div", heading));
    hexRows(hex, r, link, fault.target);
  }
  const marked = hex.querySelector(".link") || hex.querySelector("mark");
  if (marked) hex.scrollLeft = Math.max(0, marked.offsetLeft - hex.offsetLeft - hex.clientWidth / 2);
}

function hexRows(parent, r, link, target) {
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
  const perRow = Math.max(1, Math.ceil(map.view.span / rows));
  return { rowHeight, rows, perRow, scale: canvas.width / perRow };
}

function ratioPixel() { return Math.max(1, Math.round(window.devicePixelRatio || 1)); }

// Draws bytes [from, to) of the view, row by row. `painted` keeps the
// byte up to which whole pixels are already drawn, so that millions of
// pieces narrower than a pixel cost one rectangle a pixel.
function band(context, g, from, to, colour, painted) {
  from = Math.max(from, map.view.from, painted ? painted.at : 0);
  to = Math.min(to, map.view.from + map.view.span);
  if (from >= to) return;
  context.fillStyle = colour;
  for (let at = from; at < to;) {
    const row = Math.floor((at - map.view.from) / g.perRow);
    const end = Math.min(to, map.view.from + (row + 1) * g.perRow);
    const x = (at - map.view.from - row * g.perRow) * g.scale;
    context.fillRect(x, row * g.rowHeight + 1, Math.max((end - at) * g.scale, 1), g.rowHeight - 2);
    at = end;
  }
  if (painted && g.scale < 1) {
    const perPixel = 1 / g.scale;
    painted.at = map.view.from + Math.ceil((to - map.view.from) / perPixel) * perPixel;
  }
}

function outline(context, g, from, to, colour) {
  from = Math.max(from, map.view.from);
  to = Math.min(to, map.view.from + map.view.span);
  context.strokeStyle = colour;
  context.lineWidth = 2 * ratioPixel();
  for (let at = from; at < to;) {
    const row = Math.floor((at - map.view.from) / g.perRow);
    const end = Math.min(to, map.view.from + (row + 1) * g.perRow);
    const x = (at - map.view.from - row * g.perRow) * g.scale;
    context.strokeRect(x, row * g.rowHeight, Math.max((end - at) * g.scale, 2), g.rowHeight);
    at = end;
  }
}

// The first piece, in offset order, that may reach into the view.
function firstVisible() {
  let low = 0, high = map.byOffset.length;
  while (low < high) {  // the first piece that starts at or after the view
    const middle = (low + high) >> 1;
    if (offsetOf(map.byOffset[middle]) < map.view.from) low = middle + 1; else high = middle;
  }
  return Math.max(0, low - 8);  // a piece that starts before the view may reach into it
}

// Slot padding: the slot's colour in stripes.
function paddingPattern(context) {
  const tile = document.createElement("canvas");
  tile.width = tile.height = 4 * ratioPixel();
  const t = tile.getContext("2d");
  t.fillStyle = "#fff";
  t.fillRect(0, 0, tile.width, tile.height);
  t.strokeStyle = PADDING;
  t.lineWidth = ratioPixel() * 1.5;
  t.beginPath();
  t.moveTo(0, tile.height);
  t.lineTo(tile.width, 0);
  t.stroke();
  return context.createPattern(tile, "repeat");
}

let drawing = 0;  // the draw that is under way; an older one stops

// Draws the map without the selection into map.base, a slice of pieces at
// a time so that millions of them never hold the page up, showing what is
// drawn after each slice.
async function drawBase(canvas) {
  const token = ++drawing;
  const g = geometry(canvas);
  const layer = document.createElement("canvas");
  layer.width = canvas.width;
  layer.height = canvas.height;
  map.base = layer;
  const context = layer.getContext("2d");
  const r = state.opened.report;
  const padding = paddingPattern(context);
  band(context, g, 0, r.size, UNREACHED);
  const painted = { at: 0 };
  const end = map.byOffset.length, stop = map.view.from + map.view.span;
  let k = firstVisible();
  busy(1);
  try {
    while (k < end) {
      const until = performance.now() + 25;
      for (let n = 0; k < end; ++k, ++n) {
        if ((n & 4095) === 4095 && performance.now() > until) break;
        const i = map.byOffset[k];
        const offset = offsetOf(i);
        if (offset >= stop) {
          k = end;
          break;
        }
        const size = sizeOf(i), pad = paddingOf(i);
        band(context, g, offset, offset + size, COLOURS[kindOf(i)], painted);
        if (pad) band(context, g, offset + size, offset + size + pad, padding, painted);
      }
      paint(canvas);
      if (k < end) {
        await new Promise((resolve) => setTimeout(resolve, 0));
        if (token !== drawing) return;
      }
    }
    // A thin gap where each piece begins, where pieces are wide enough to show it.
    if (g.scale * 12 >= 4) {
      context.fillStyle = "#fff";
      for (let j = firstVisible(); j < end; ++j) {
        const i = map.byOffset[j];
        if (offsetOf(i) >= stop) break;
        if (offsetOf(i) < map.view.from) continue;
        const row = Math.floor((offsetOf(i) - map.view.from) / g.perRow);
        context.fillRect((offsetOf(i) - map.view.from - row * g.perRow) * g.scale, row * g.rowHeight,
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
    paint(canvas);
  } finally {
    busy(-1);
  }
}

// The base as drawn so far, and the selection over it.
function paint(canvas) {
  if (!state.opened || !map.base) return;
  const context = canvas.getContext("2d");
  context.clearRect(0, 0, canvas.width, canvas.height);
  context.drawImage(map.base, 0, 0);
  if (map.selected >= 0) {
    outline(context, geometry(canvas), offsetOf(map.selected),
            offsetOf(map.selected) + sizeOf(map.selected) + paddingOf(map.selected), "#000");
  }
}

function drawMap(again) {
  const canvas = $("map");
  const ratio = window.devicePixelRatio || 1;
  const width = Math.round(canvas.clientWidth * ratio), height = Math.round(canvas.clientHeight * ratio);
  $("zoom-range").textContent = map.view.span >= state.opened.report.size ? "the whole image"
      : "bytes " + map.view.from + " to " + (map.view.from + map.view.span) + " of " + state.opened.report.size;
  if (again || !map.base || canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
    drawBase(canvas);
  } else {
    paint(canvas);
  }
}

// Zooms around a byte: factor < 1 shows less.
function zoom(factor, around) {
  const size = Math.max(state.opened.report.size, 1);
  const span = Math.min(size, Math.max(64, Math.round(map.view.span * factor)));
  const centre = around !== undefined ? around : map.selected >= 0 ? offsetOf(map.selected) : map.view.from + map.view.span / 2;
  const from = Math.min(Math.max(0, Math.round(centre - span / 2)), size - span);
  map.view = { from, span };
  drawMap(true);
}

// Brings a piece into view, zoomed in far enough to tell it from the others.
function reveal(index) {
  const offset = offsetOf(index), end = offset + sizeOf(index) + paddingOf(index);
  const wanted = Math.max(256, (end - offset) * 16);
  if (offset < map.view.from || end > map.view.from + map.view.span || map.view.span > wanted * 64) {
    map.view.span = Math.min(Math.max(state.opened.report.size, 1), Math.max(wanted, Math.min(map.view.span, wanted * 8)));
    zoom(1, (offset + end) / 2);
  }
}

let pieceAsked = 0;  // the last piece asked for: an older answer is not shown

async function showPiece() {
  const r = state.opened.report;
  const asked = ++pieceAsked, session = state.session;
  map.place = null;
  let text = "Point at a piece, or focus the map and use the arrow keys.";
  if (map.selected >= 0) {
    const selected = map.selected;
    const piece = await bridge.call("cvcdb_web_piece", selected);
    if (asked !== pieceAsked || session !== state.session) return;
    text = piece.ok ? piece.line : piece.error;
    if (piece.ok && piece.place && piece.place.config >= 0) {
      map.place = piece.place;
      text += ". In the tree: Config " + (map.place.config + 1) +
          (map.place.record >= 0 ? ", record " + (map.place.record + 1) : "") +
          (map.place.list ? ", " + map.place.list + " string " + (map.place.string + 1) : "");
    }
    if (r.fault && selected === pieceCount() - 1) {
      text += ". The walk stopped after it: " + r.fault.text + ".";
    }
  }
  $("piece").textContent = text;
  $("piece-in-tree").hidden = map.place === null;
}

function pieceAt(offset) {
  let low = 0, high = map.byOffset.length - 1, found = -1;
  while (low <= high) {  // the last piece that starts at or before the offset
    const middle = (low + high) >> 1;
    if (offsetOf(map.byOffset[middle]) <= offset) { found = middle; low = middle + 1; }
    else high = middle - 1;
  }
  for (let i = found; i >= 0 && i > found - 8; --i) {
    const p = map.byOffset[i];
    if (offset < offsetOf(p) + sizeOf(p) + paddingOf(p)) return p;
  }
  return -1;
}

function select(index) {
  map.selected = index;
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
  return map.view.from + row * g.perRow + Math.floor(x / g.scale);
}

function pointAt(event) {
  const offset = offsetUnder(event);
  if (offset < 0 || offset >= Math.min(state.opened.report.size, map.view.from + map.view.span)) return;
  const index = pieceAt(offset);
  if (index !== map.selected) {
    map.selected = index;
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
    select(Math.min(count - 1, Math.max(0, (map.selected < 0 ? -1 : map.selected) + moves[event.key])));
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
async function showBytes(config, record) {
  const session = state.session;
  const index = await bridge.number("cvcdb_web_piece_of", config, record);
  if (index < 0 || session !== state.session) return;
  select(index);
  $("diagnose").scrollIntoView();
  $("map").focus();
}
