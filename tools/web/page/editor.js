// --- The record editor, the edits and undo -----------------------------------

// The record the editor shows, by the numbers typed (the module reads them).
async function loadRecord() {
  const session = state.session;
  const r = await bridge.call("cvcdb_web_record", $("record-config").value, $("record-pick").value);
  if (session !== state.session) return;
  $("record-fields").hidden = !r.ok;
  state.editing = null;
  if (!r.ok) return ($("record-which").textContent = r.error);
  state.editing = { config: r.configIndex, record: r.recordIndex, appId: r.appId };
  $("record-which").textContent = r.which;
  $("record-rule").textContent = r.rule;
  $("record-features").value = r.features;
  $("record-first-count").value = r.firstCount;
  $("record-second-count").value = r.secondCount;
  $("record-first").value = r.first.join("\n");
  $("record-second").value = r.second.join("\n");
  $("record-first-note").textContent = "(" + r.firstNote + ")";
  $("record-second-note").textContent = "(" + r.secondNote + ")";
}

// Saves the record as the fields read: the module decides each count by
// the rule shown beside them, and refuses a save that would drop a line.
async function saveRecord(event) {
  event.preventDefault();
  if (!state.editing) return;
  const edit = {
    config: state.editing.config, record: state.editing.record, appId: state.editing.appId,
    features: $("record-features").value,
    firstCount: $("record-first-count").value, secondCount: $("record-second-count").value,
  };
  await edited("the record", () => bridge.call("cvcdb_web_save_record", state.generation,
      JSON.stringify(edit), $("record-first").value, $("record-second").value), true);
}

// Runs an edit on the database open when it began; an answer for one
// since closed is dropped with a sentence. A refused record keeps what
// was typed in the editor.
async function edited(what, edit, fromEditor) {
  const session = state.session, name = state.shown;
  if (!state.opened || !state.opened.ok) return;
  const result = await edit();
  if (session !== state.session) {
    $("edit-result").textContent = (what === "the record" ? "The record" : what) +
        " was not applied: " + name + ", which it was for, was closed first.";
    return;
  }
  $("edit-result").textContent = result.ok ? result.done : result.error;
  if (result.ok) {
    state.changes += 1;
    showUndo(result.undo);
  }
  if (result.emptied) {
    const keep = { name: state.name, changes: state.changes };
    closeDatabase();
    state.name = keep.name;  // an undo opens it again
    state.changes = keep.changes;
    showUndo(result.undo);
    say("No database is open: " + result.done);
    return;
  }
  if (result.reopen || result.ok) {
    await refresh(result.ok || !fromEditor);
  } else if (await bridge.number("cvcdb_web_is_open") !== 1) {
    await refresh(false);  // an edit that failed in the middle: the file is as it was
  }
}

function showUndo(what) {
  const undo = $("undo");
  undo.hidden = !what;
  undo.textContent = what ? "Undo: " + what : "";
}

async function undo() {
  const session = state.session;
  const result = await bridge.call("cvcdb_web_undo", state.generation);
  if (session !== state.session) return;
  $("edit-result").textContent = result.ok ? result.done : result.error;
  if (!result.ok) return;
  showUndo(null);
  state.changes = state.changes > 0 ? state.changes - 1 : 1;
  if (!state.opened) {
    state.opened = { ok: true };  // what the removal emptied comes back
    ++state.session;
  }
  await refresh(true);
}

async function merge(event) {
  event.preventDefault();
  const file = $("merge-file").files[0];
  if (!file) return ($("edit-result").textContent = "Choose a file to merge first.");
  const checked = await bridge.call("cvcdb_web_check_size", file.name, file.size, "");
  if (!checked.ok) return ($("edit-result").textContent = checked.error);
  const session = state.session, name = state.shown, generation = state.generation;
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    return ($("edit-result").textContent = file.name + " could not be read: " + error.message);
  }
  if (session !== state.session) {
    $("edit-result").textContent = "The merge of " + file.name + " was not made: " + name +
        ", which it was for, was closed before the file was read.";
    return;
  }
  const step = progress("Merging " + file.name + "...");
  try {
    await edited("The merge of " + file.name, async () => {
      const written = await bridge.write(state.limits.files.incoming, bytes);
      return bridge.failed(written) ? written : bridge.call("cvcdb_web_merge", generation, file.name);
    });
  } finally {
    endProgress(step);
  }
}

async function answer(event, call) {
  event.preventDefault();
  const session = state.session;
  const r = await call();
  if (session !== state.session) return;
  $("answer").textContent = r.ok ? r.lines.join("\n") : r.error;
}
