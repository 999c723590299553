// What the page's parts share: the state of the opened database, and the
// small helpers of layout. The parts (bridge, map, tree, editor, page) are
// put together in this order into one script of the page.
const $ = (id) => document.getElementById(id);

const state = {
  limits: null,      // the module's start: the largest file, its files, the kinds of pieces
  session: 0,        // counts opens and closes: an operation is for the one it began in
  generation: 0,     // the module's number of the database open: an edit names it
  name: null,        // the file's name as the person opened it
  shown: null,       // that name as the module shows it
  opened: null,      // the last answer of cvcdb_web_open that had a report
  said: "",          // its status line
  changes: 0,        // edits since the last open or download (undo counts back)
  editing: null,     // the record in the editor: {config, record, appId}
};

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

// Work the page is doing; a test waits until there is none.
let busyCount = 0;
function busy(step) {
  busyCount += step;
  document.body.dataset.busy = String(busyCount);
}

// Runs an action of the person's as one piece of work.
async function task(action) {
  busy(1);
  try {
    return await action();
  } finally {
    busy(-1);
  }
}
