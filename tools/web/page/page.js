// --- The page: opening, the status line, downloads, and the wiring ---------

function say(text) { $("status").textContent = text; }

// The status line: what the open said, and whether the page holds changes
// that no download has kept.
function sayState() {
  say(state.said + (state.changes !== 0 ? " Changed in this page; download it to keep the changes." : ""));
}

function sections(shown) {
  $("diagnose").hidden = !shown.diagnose;
  for (const id of ["see", "ask", "edit", "save"]) $(id).hidden = !shown.loads;
}

// Forgets the page's side of the database that was open.
function closeDatabase() {
  ++state.session;
  state.opened = null;
  state.name = null;
  state.shown = null;
  state.said = "";
  state.changes = 0;
  state.editing = null;
  forgetMap();
  forgetTree();
  showUndo(null);
  $("record-config").value = 1;
  $("record-pick").value = 1;
  $("edit-result").textContent = "";
  $("answer").textContent = "";
  sections({});
}

// Whether the person lets go of changes not downloaded.
function mayDiscard(next) {
  if (state.changes === 0 || !state.opened) return true;
  return window.confirm(state.shown + " has changes that were not downloaded. Open " + next +
      " and lose them?");
}

// The names a download takes, from the name the person opened.
function downloadNames(name) {
  const base = name.replace(/\.json$/i, "").replace(/\.cvc$/i, "");
  return { database: base + ".cvc", json: base + ".json" };
}

let progressTimer = 0;
let progressShown = 0;  // which step the progress line is for

// Shows how long a long step has taken, after a moment, with a way to
// cancel when `cancel` is given; answers the step's number, for endProgress.
function progress(text, cancel) {
  clearInterval(progressTimer);
  const shown = $("progress");
  shown.hidden = true;
  if (!text) return 0;
  const step = ++progressShown;
  const began = Date.now();
  progressTimer = setInterval(() => {
    shown.hidden = false;
    $("progress-text").textContent = text + " " + Math.round((Date.now() - began) / 1000) + " s";
    $("cancel").hidden = !cancel;
  }, 500);
  $("cancel").onclick = cancel || null;
  return step;
}

// Ends the progress line of a step, unless another's has taken its place.
function endProgress(step) {
  if (step === progressShown) progress(null);
}

async function openFile(file) {
  if (!file) return;
  const checked = await bridge.call("cvcdb_web_check_size", file.name, file.size, state.name || "");
  if (!checked.ok) return say(checked.error);
  if (!mayDiscard(file.name)) return say("Not opened: " + file.name + ". " + state.said);
  closeDatabase();
  const session = state.session;
  say("Opening " + file.name + " (" + file.size + (file.size === 1 ? " byte" : " bytes") + ")...");
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    return say(file.name + " could not be read: " + error.message);
  }
  if (session !== state.session) return;
  await openBytes(file.name, bytes, session);
}

async function openBytes(name, bytes, session) {
  let cancelled = false;
  const step = progress("Opening " + name + "...", async () => {
    cancelled = true;
    endProgress(step);
    await bridge.restart();
    if (session !== state.session) return;
    closeDatabase();
    say("The open of " + name + " was cancelled. No database is open.");
  });
  try {
    const written = await bridge.write(state.limits.files.openIn, bytes);
    if (cancelled || session !== state.session) return;
    if (bridge.failed(written)) return say(name + ": " + written.error);
    const result = await bridge.call("cvcdb_web_open", 1, name);
    if (cancelled || session !== state.session) return;
    await show(result, name);
  } finally {
    if (!cancelled) endProgress(step);
  }
}

async function openSample() {
  if (!mayDiscard("the sample database")) return;
  closeDatabase();
  await openBytes("sample.json", new TextEncoder().encode($("sample").textContent), state.session);
}

// The status, the sections and the map of an open that has a report; true
// when the database loads and the session is still this one.
async function showOpened(result, name, session) {
  state.opened = result;
  state.name = name;
  state.said = result.said;
  sayState();
  sections({ diagnose: true, loads: result.ok });
  $("too-large").textContent = result.tooLarge || "";
  $("too-large").hidden = !result.tooLarge;
  await showMap(session);
  return session === state.session && result.ok;
}

// Shows what an open answered: the map always, the rest when it loads.
async function show(result, name) {
  const session = state.session;
  if (!result.report) {
    closeDatabase();
    say(result.error);
    return;
  }
  state.generation = result.generation;
  state.shown = result.name;
  if (!(await showOpened(result, name, session))) return;
  await applyFilter(false);
  await loadRecord();
}

// Opens the database again after an edit, keeping the filter, the page of
// the tree, and the record in the editor open in the tree; the editor is
// filled again when `editor`.
async function refresh(editor) {
  const keep = { start: tree.start, editing: state.editing, filter: $("filter").value,
                 name: state.name, changes: state.changes };
  const session = state.session;
  const result = await bridge.call("cvcdb_web_open", 0, keep.name);
  if (session !== state.session) return;
  if (!result.report) {
    closeDatabase();
    return say(result.error);
  }
  state.changes = keep.changes;
  if (!(await showOpened(result, keep.name, session))) return;
  tree.start = keep.start;
  $("filter").value = keep.filter;
  await applyFilter(true);
  if (keep.editing) {
    await openInTree(keep.editing.config, keep.editing.record);
    if (editor) {
      $("record-config").value = keep.editing.config + 1;
      $("record-pick").value = keep.editing.record + 1;
      await loadRecord();
    } else {
      state.editing = keep.editing;
    }
  }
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

async function downloadDatabase() {
  if (!state.opened || !state.opened.ok) return;
  const bytes = await bridge.readKept(state.limits.files.database);
  if (bridge.failed(bytes)) return say("The database could not be read for the download: " + bytes.error);
  download(bytes, downloadNames(state.name).database, "application/octet-stream");
  downloaded(downloadNames(state.name).database);
}

async function downloadJson() {
  if (!state.opened || !state.opened.ok) return;
  const r = await bridge.call("cvcdb_web_export");
  if (!r.ok) return say(r.error);
  const bytes = await bridge.read(state.limits.files.jsonOut);
  if (bridge.failed(bytes)) return say(bytes.error);
  download(bytes, downloadNames(state.name).json, "application/json");
  downloaded(downloadNames(state.name).json);
}

function downloaded(name) {
  const changed = state.changes !== 0;
  state.changes = 0;
  say(state.said + (changed ? " Downloaded as " + name + "." : ""));
}

// A file dragged over any part of the page opens when dropped; the
// browser never opens it in place of the page.
function wireDrop() {
  const drop = $("drop");
  document.addEventListener("dragover", (e) => {
    e.preventDefault();
    drop.classList.add("over");
  });
  document.addEventListener("dragleave", (e) => {
    if (e.relatedTarget === null) drop.classList.remove("over");
  });
  document.addEventListener("drop", (e) => {
    e.preventDefault();
    drop.classList.remove("over");
    if (e.dataTransfer.files.length) task(() => openFile(e.dataTransfer.files[0]));
  });
}

function wire() {
  $("file").addEventListener("change", (e) => {
    const file = e.target.files[0];
    e.target.value = "";  // so that the same file can be opened again
    task(() => openFile(file));
  });
  $("sample-open").addEventListener("click", () => task(openSample));
  wireDrop();
  const canvas = $("map");
  canvas.addEventListener("mousemove", pointAt);
  canvas.addEventListener("click", pointAt);
  canvas.addEventListener("keydown", mapKey);
  canvas.addEventListener("wheel", (e) => {
    if (!e.ctrlKey) return;
    e.preventDefault();
    zoom(e.deltaY < 0 ? 0.5 : 2, offsetUnder(e));
  });
  $("zoom-in").addEventListener("click", () => zoom(0.25));
  $("zoom-out").addEventListener("click", () => zoom(4));
  $("zoom-all").addEventListener("click", () => zoom(Infinity));
  $("piece-in-tree").addEventListener("click", () => task(showInTree));
  window.addEventListener("resize", () => state.opened && drawMap(true));
  // The filter waits for a pause in the typing.
  let pending = 0;
  $("filter").addEventListener("input", () => {
    if (pending) clearTimeout(pending); else busy(1);
    pending = setTimeout(() => {
      pending = 0;
      task(() => applyFilter(false)).finally(() => busy(-1));
    }, 120);
  });
  $("tree-previous").addEventListener("click", () => task(() => {
    tree.start -= CONFIGS_SHOWN;
    return applyFilter(true);
  }));
  $("tree-next").addEventListener("click", () => task(() => {
    tree.start += CONFIGS_SHOWN;
    return applyFilter(true);
  }));
  $("latest-form").addEventListener("submit", (e) => task(() => answer(e,
      () => bridge.call("cvcdb_web_latest", $("latest-id").value, $("latest-major").value))));
  $("rom-form").addEventListener("submit", (e) => task(() => answer(e,
      () => bridge.call("cvcdb_web_rominfo", $("rom-id").value))));
  $("merge-form").addEventListener("submit", (e) => task(() => merge(e)));
  $("remove-form").addEventListener("submit", (e) => {
    e.preventDefault();
    task(() => edited("The removal", () =>
        bridge.call("cvcdb_web_remove", state.generation, $("remove-id").value, $("remove-major").value)));
  });
  $("convert-form").addEventListener("submit", (e) => {
    e.preventDefault();
    task(() => edited("The change of identifier", () =>
        bridge.call("cvcdb_web_convert", state.generation, $("convert-old").value,
            $("convert-new").value)));
  });
  $("undo").addEventListener("click", () => task(undo));
  $("record-load").addEventListener("click", () => task(loadRecord));
  $("record-config").addEventListener("change", () => task(loadRecord));
  $("record-pick").addEventListener("change", () => task(loadRecord));
  $("record-form").addEventListener("submit", (e) => task(() => saveRecord(e)));
  $("download").addEventListener("click", () => task(downloadDatabase));
  $("download-json").addEventListener("click", () => task(downloadJson));
  // Leaving the page asks first while it holds changes not downloaded.
  window.addEventListener("beforeunload", (e) => {
    if (state.changes === 0 || !state.opened) return;
    e.preventDefault();
    e.returnValue = "";
  });
}

busy(0);
wire();
task(async () => {
  const started = await bridge.start();
  if (bridge.failed(started)) return say(started.error);
  state.limits = started;
  document.body.dataset.ready = "true";
});
