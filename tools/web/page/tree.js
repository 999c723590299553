// --- The tree --------------------------------------------------------------
const CONFIGS_SHOWN = 100;   // Configs of the tree on one page
const RECORDS_SHOWN = 50;    // records of a Config on one page
const SMALL = { configs: 4, records: 40, strings: 400 };  // a database this small opens expanded

const tree = { start: 0 };   // the first Config of the page of the tree shown

function forgetTree() {
  tree.start = 0;
  $("tree").textContent = "";
  $("filter").value = "";
  $("filter-result").textContent = "";
}

function recordNode(config, record) {
  const details = element("details");
  details.dataset.record = record.index;
  details.append(element("summary", record.lines[0].trim()));
  details.append(element("div", record.lines.slice(1).join("\n"), "lines"));
  details.append(button("Show its bytes", () => task(() => showBytes(config, record.index))));
  details.append(button("Edit this record", () => task(async () => {
    $("record-config").value = config + 1;
    $("record-pick").value = record.index + 1;
    await loadRecord();
    $("record-form").scrollIntoView();
    $("record-features").focus();
  })));
  return details;
}

// Fills an open Config with a page of its records.
// A Config being filled is marked so, so that its opening does not fill it
// a second time.
async function fillRecords(details, config, start, open) {
  const session = state.session;
  details.dataset.filling = "true";
  const r = await bridge.call("cvcdb_web_records", config, start, RECORDS_SHOWN);
  delete details.dataset.filling;
  if (session !== state.session) return;
  while (details.childElementCount > 1) details.lastChild.remove();
  if (!r.ok) return details.append(element("div", r.error));
  details.append(button("Show its bytes", () => task(() => showBytes(config, -1))));
  for (const record of r.records) {
    const node = recordNode(config, record);
    node.open = open;
    details.append(node);
  }
  if (r.total > RECORDS_SHOWN) {
    const pager = element("div", undefined, "pager");
    const previous = button("Previous records",
        () => task(() => fillRecords(details, config, start - RECORDS_SHOWN, false)));
    const next = button("Next records",
        () => task(() => fillRecords(details, config, start + RECORDS_SHOWN, false)));
    previous.disabled = start === 0;
    next.disabled = start + RECORDS_SHOWN >= r.total;
    pager.append(previous, element("span", " records " + (start + 1) + " to " +
        Math.min(start + RECORDS_SHOWN, r.total) + " of " + r.total + " "), next);
    details.append(pager);
  }
  details.dataset.start = start;
}

// A page of the tree's Configs, each numbered as the editor asks for it.
async function renderTree(expand) {
  const session = state.session;
  const r = await bridge.call("cvcdb_web_configs", tree.start, CONFIGS_SHOWN);
  if (session !== state.session) return;
  const list = $("tree");
  list.textContent = "";
  if (!r.ok) return list.append(element("p", r.error));
  const filling = [];
  for (const config of r.configs) {
    const details = element("details");
    details.dataset.index = config.index;
    const summary = element("summary");
    summary.append(element("span", String(config.index + 1), "number"),
        " " + config.line + "  " + config.records);
    details.append(summary);
    // Records are fetched and made when the Config opens: a large file stays quick.
    details.addEventListener("toggle", () => {
      if (details.open && details.childElementCount === 1 && !details.dataset.filling) {
        task(() => fillRecords(details, config.index, 0, expand.records));
      }
    });
    list.append(details);
    if (expand.configs) {
      details.open = true;
      filling.push(fillRecords(details, config.index, 0, expand.records));
    }
  }
  $("tree-pager").hidden = r.total <= CONFIGS_SHOWN;
  $("tree-previous").disabled = tree.start === 0;
  $("tree-next").disabled = tree.start + CONFIGS_SHOWN >= r.total;
  $("tree-range").textContent = " Configs " + (tree.start + 1) + " to " +
      Math.min(tree.start + CONFIGS_SHOWN, r.total) + " of " + r.total + " ";
  await Promise.all(filling);
}

// Narrows the tree; a small database, or a filter that few Configs
// match, shows them open.
async function applyFilter(keepPage) {
  const session = state.session;
  const text = $("filter").value;
  const r = await bridge.call("cvcdb_web_filter", text);
  if (session !== state.session) return;
  if (!r.ok) return ($("filter-result").textContent = r.error);
  if (!keepPage) tree.start = 0;
  if (tree.start >= r.shown) tree.start = 0;
  const o = state.opened;
  const small = o.loaded <= SMALL.configs && o.report.records <= SMALL.records &&
      o.report.strings <= SMALL.strings;
  const few = text !== "" && r.shown <= 10;
  await renderTree({ configs: small || few, records: small || (few && r.appId !== null) });
  $("filter-result").textContent = r.line;
}

// Opens the tree at a Config, and at one of its records when record >= 0;
// answers the element found.
async function openInTree(config, record) {
  const details = $("tree").querySelector('details[data-index="' + config + '"]');
  if (!details) return null;
  details.open = true;
  if (record >= 0) {
    await fillRecords(details, config, Math.floor(record / RECORDS_SHOWN) * RECORDS_SHOWN, false);
    const node = details.querySelector('details[data-record="' + record + '"]');
    if (node) {
      node.open = true;
      return node;
    }
  } else if (details.childElementCount === 1) {
    await fillRecords(details, config, 0, false);
  }
  return details;
}

// Opens the tree where the selected piece lies.
async function showInTree() {
  if (!map.place) return;
  const target = map.place;
  $("filter").value = "";
  tree.start = Math.floor(target.config / CONFIGS_SHOWN) * CONFIGS_SHOWN;
  await applyFilter(true);
  const found = await openInTree(target.config, target.record);
  if (!found) return;
  for (const old of $("tree").querySelectorAll(".found")) old.classList.remove("found");
  found.classList.add("found");
  found.scrollIntoView();
  found.querySelector("summary").focus();
}
