// The terminal page: a log of plain-text lines, the "pv >" prompt, and the note editor.
// Every text is set with textContent: titles and error texts show exactly as they are.

const root = document.documentElement;
const terminal = document.getElementById('terminal');
const out = document.getElementById('out');
const line = document.getElementById('line');
const promptText = document.getElementById('prompt');
const input = document.getElementById('input');
const editor = document.getElementById('editor');
const text = document.getElementById('text');
const state = document.getElementById('state');
const back = document.getElementById('back');

const COMMANDS = [
  ['new <title>', 'write a new note'],
  ['ls [#tag]', 'list your notes'],
  ['find <word>', 'search titles and text'],
  ['open <number>', 'open a note'],
  ['tag <number> #tag', 'add a tag'],
  ['rm <number>', 'move a note to the Recycle Bin'],
  ['theme [name]', `change colours: ${THEMES.join(', ')}`],
  ['shortcut <keys>', 'change the quick note shortcut'],
  ['autostart on|off', 'start together with Windows'],
  ['folder', 'open the folder with your notes'],
  ['website', 'open kelvane.com'],
  ['clear', 'clear the screen'],
  ['help', 'show this list'],
];
const NAMES = COMMANDS.map(([usage]) => usage.split(' ')[0]);

let list = []; // the notes of the list shown last: "open 2" means list[1]
let confirm = null; // the note a removal question waits for
let busy = false;
const history = [];
let at = 0;

// Editor state: `saving` is the tail of the save chain, so saves run one after another
// and each sends as `seen` the time that the one before it received.
let note = null;
let dirty = false;
let timer = 0;
let saving = Promise.resolve(true);

function invoke(command, args = {}) {
  return window.__SHELL__.core.invoke(command, args);
}

// The page object rejects with the bare text; usage errors and faults are Errors.
function message(error) {
  return error instanceof Error ? error.message : String(error);
}

function usage(words) {
  return new Error(words);
}

// ---- Output ----

// Once the running script is done, however many blocks it put in: scrolling reads the layout,
// which a command's call to the program then no longer waits for.
let scrolling = false;

function bottom() {
  if (scrolling) return;
  scrolling = true;
  queueMicrotask(() => {
    scrolling = false;
    terminal.scrollTop = terminal.scrollHeight;
    reveal();
  });
}

function print(content, kind = '') {
  const block = document.createElement('div');
  block.textContent = content;
  if (kind) block.className = kind;
  out.append(block);
  bottom();
  return block;
}

function fail(error) {
  print(message(error), 'accent');
}

function link(label, action) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'link';
  button.textContent = label;
  button.addEventListener('click', action);
  return button;
}

// ---- Lists ----

const TIME = new Intl.DateTimeFormat('en-GB', { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
const DATE = new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'short' });

function midnight(date) {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
}

// The time labels of one list: one "today" for all its rows, and each day's date written once,
// since formatting dates is the dearest part of a row.
function timeLabels() {
  const today = midnight(new Date());
  const dates = new Map(); // local day -> its label, or null for today and later
  return function when(modified) {
    const then = new Date(modified);
    const day = then.getFullYear() * 512 + then.getMonth() * 32 + then.getDate();
    let label = dates.get(day);
    if (label === undefined) {
      // Rounded, so that days of 23 or 25 hours around a clock change count as one.
      const days = Math.round((today - midnight(then)) / 86400000);
      label = days <= 0 ? null : days === 1 ? 'yesterday' : DATE.format(then);
      dates.set(day, label);
    }
    return label ?? TIME.format(then);
  };
}

// Every row is a copy of this one: cloning a block is far cheaper than making its six elements
// one by one. Rows start far from view (see `reveal`).
const ROW = document.createElement('div');
ROW.setAttribute('data-far', '');
ROW.append(document.createElement('button'));
ROW.firstChild.type = 'button';
ROW.firstChild.className = 'row';
for (let i = 0; i < 4; i++) ROW.firstChild.append(document.createElement('span'));

// Row blocks of cleared lists, taken again by the next lists before any new one is made (see
// `clear`).
let spare = [];
const SPARE_MAX = 20000;

function row(found, number, when) {
  const block = spare.pop() ?? ROW.cloneNode(true);
  block.setAttribute('data-far', '');
  const button = block.firstChild;
  // By name, not by number: an older row still opens its own note after a newer list.
  button.value = found.name;
  let cell = button.firstChild;
  cell.textContent = String(number);
  cell = cell.nextSibling;
  cell.textContent = found.title;
  cell = cell.nextSibling;
  cell.textContent = found.tags.length ? `#${found.tags.join(' #')}` : '';
  cell.nextSibling.textContent = when(found.modified);
  return block;
}

// One listener for the rows of every list, old and new.
out.addEventListener('click', (event) => {
  const button = event.target.closest('.row');
  if (button) opening(() => open(button.value)).catch(fail);
});

// Listed notes far from view keep their place in the log but have no boxes (`data-far`, see
// style.css), so ten thousand rows cost about what the few on screen cost, to lay out and to
// keep. `near` holds the row blocks drawn in full now: those in view, half a view either side,
// any drawn before that is still within a whole view (so that a small scroll changes nothing),
// and any inside a selection, whose text a copy must find.
let near = [];

function reveal() {
  const height = terminal.clientHeight;
  if (!height) return; // the window has no size yet
  const view = terminal.getBoundingClientRect();
  const top = view.top - height / 2;
  const end = view.bottom + height / 2;
  const blocks = out.children;
  let first = 0;
  for (let last = blocks.length; first < last;) {
    const middle = (first + last) >> 1;
    if (blocks[middle].getBoundingClientRect().bottom <= top) first = middle + 1;
    else last = middle;
  }
  // Measured first, changed after: a change between two measurements would lay out again.
  const shown = new Set();
  for (let i = first; i < blocks.length && blocks[i].getBoundingClientRect().top < end; i++) {
    if (blocks[i].firstChild?.className === 'row') shown.add(blocks[i]);
  }
  const selection = getSelection();
  const hidden = [];
  for (const block of near) {
    if (block.parentNode !== out || shown.has(block)) continue; // cleared, or still in view
    const { top: from, bottom: to } = block.getBoundingClientRect();
    const close = to > view.top - height && from < view.bottom + height;
    if (close || (!selection.isCollapsed && selection.containsNode(block, true))) shown.add(block);
    else hidden.push(block);
  }
  for (const block of hidden) block.setAttribute('data-far', '');
  for (const block of shown) block.removeAttribute('data-far');
  near = [...shown];
}

terminal.addEventListener('scroll', reveal, { passive: true });
window.addEventListener('resize', reveal);

// Rows of a long list that are not in the log yet: each list's rows above those shown at once,
// built a slice per task after the first frame, so that a list of any length is on screen about
// as soon as its answer arrives, and typing never waits for more than a slice. Until its rows are
// in, a list keeps their place with a stand-in of their height, which shrinks as they go in just
// below it, so nothing in view moves. `clear` drops the stand-in, and with it the rest.
const AT_ONCE = 200; // more rows than the tallest view shows, with the half view drawn above it
const SLICE_MS = 8;
const lists = []; // { rest: stand-in, notes, when, left: rows still to build }
let slicing = 0;

// The heights, in lines, that the style sheet gives a stand-in's pieces (`.rest` in style.css).
const PIECES = [10000, 1000, 100, 10, 1];

// A stand-in exactly as tall as the `count` rows it stands for keeps everything where it will be
// once they are in, wherever the view is: the scroll position, the scroll bar and the log above
// the list stand still, and no slice has to scroll back what it moved. The page sets no inline
// style (all styling lives in the style sheet), so the height is made of pieces whose heights the
// style sheet fixes: at most nine of each size but the largest, a few dozen elements for any list.
function fill(rest, count) {
  const pieces = [];
  for (const lines of PIECES) {
    for (; count >= lines; count -= lines) {
      const piece = document.createElement('div');
      piece.className = `lines-${lines}`;
      pieces.push(piece);
    }
  }
  rest.replaceChildren(...pieces);
}

function standIn(count) {
  const rest = document.createElement('div');
  rest.className = 'rest';
  fill(rest, count);
  return rest;
}

function later(pending) {
  lists.push(pending);
  // Once the frame that shows the list's end is out: a slice's work would hold it back.
  if (!slicing) slicing = requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(slice)));
}

// Builds rows from the bottom of the stand-in up, the nearest to the view first, a hundred at a
// time until `until`; each hundred goes in just below the stand-in, above those built before.
function build(pending, until) {
  const { rest, notes, when } = pending;
  while (pending.left && performance.now() < until) {
    const end = pending.left;
    const start = Math.max(0, end - 100);
    const rows = document.createDocumentFragment();
    for (let i = start; i < end; i++) rows.append(row(notes[i], i + 1, when));
    rest.after(rows);
    pending.left = start;
  }
  if (pending.left) fill(rest, pending.left);
  else rest.remove();
}

function slice() {
  slicing = 0;
  const until = performance.now() + SLICE_MS;
  while (lists.length && performance.now() < until) {
    const pending = lists[lists.length - 1];
    if (pending.rest.parentNode === out) build(pending, until);
    if (!pending.left || pending.rest.parentNode !== out) lists.pop();
  }
  reveal();
  if (lists.length) slicing = setTimeout(slice);
}

// Every row in at once, for a copy that must hold them all.
function buildAll() {
  while (lists.length) {
    const pending = lists.pop();
    if (pending.rest.parentNode === out) build(pending, Infinity);
  }
}

// A copy of output that runs past the rows drawn: draw the selected ones, then copy the text.
// A copy while the editor shows is the editor's own: the log under it is never built for it.
document.addEventListener('copy', (event) => {
  const selection = getSelection();
  if (selection.isCollapsed || !editor.hidden) return;
  buildAll();
  const hidden = [...out.querySelectorAll(':scope > [data-far]')]
    .filter((block) => selection.containsNode(block, true));
  if (!hidden.length) return;
  for (const block of hidden) block.removeAttribute('data-far');
  near.push(...hidden);
  event.clipboardData.setData('text/plain', String(selection));
  event.preventDefault();
});

async function show(query = '') {
  const tag = /^#\S+$/u.test(query) ? query.slice(1).toLowerCase() : null;
  let notes = await invoke('list_notes', { query: tag === null ? query : '' });
  if (tag !== null) notes = notes.filter((found) => found.tags.includes(tag));
  list = notes;
  if (!notes.length) {
    print(query ? 'Nothing found.' : 'No notes yet. Type: new My first note', 'dim');
    return;
  }
  // The end of the list, which the view scrolls to, goes in at once with one scroll; the rows
  // above it follow in slices (see `later`).
  //
  // The rows the view will show at the end, and half a view above them, are drawn as they are
  // built, which is what `reveal` would draw. A list longer than two views moves the rows drawn
  // before out of reach, so they are put back far at once: the one layout before the first frame
  // is then the last.
  const when = timeLabels();
  const rows = document.createDocumentFragment();
  const first = Math.max(0, notes.length - AT_ONCE);
  const rest = first ? standIn(first) : null;
  if (rest) rows.append(rest);
  const lines = terminal.clientHeight / parseFloat(getComputedStyle(out).lineHeight) || 0;
  const drawn = notes.length - Math.ceil(1.5 * lines);
  if (notes.length > 2 * lines) {
    for (const block of near) block.setAttribute('data-far', '');
    near = [];
  }
  for (let i = first; i < notes.length; i++) {
    const block = row(notes[i], i + 1, when);
    if (i >= drawn) {
      block.removeAttribute('data-far');
      near.push(block);
    }
    rows.append(block);
  }
  out.append(rows);
  bottom();
  if (rest) later({ rest, notes, when, left: first });
}

function pick(number) {
  const found = /^[0-9]+$/.test(number) ? list[Number(number) - 1] : undefined;
  if (!found) throw usage(`No note ${number}. Type ls to see the numbers.`);
  return found;
}

// ---- Commands ----

const RUN = {
  async new(rest) {
    if (!rest) throw usage('Write a title: new My first note');
    await opening(async () => open(await invoke('create_note', { text: `${rest}\n` })));
  },
  ls: (rest) => show(rest),
  async find(rest) {
    if (!rest) throw usage('Write what to look for: find domain');
    await show(rest);
  },
  open(rest) {
    const { name } = pick(rest);
    return opening(() => open(name));
  },
  async tag(rest) {
    const pieces = rest.split(/\s+/u).filter(Boolean);
    if (pieces.length !== 2) throw usage('Use: tag 2 #work');
    const target = pick(pieces[0]);
    const added = await invoke('tag_note', { name: target.name, tag: pieces[1] });
    print(`Added #${added} to "${target.title}".`);
  },
  rm(rest) {
    confirm = pick(rest);
    print(`Move "${confirm.title}" to the Recycle Bin? Type y or n.`, 'accent');
    promptText.textContent = 'y/n >';
  },
  theme(rest) {
    if (rest && !THEMES.includes(rest)) throw usage(`Themes: ${THEMES.join(', ')}`);
    // Bare `theme` steps on from the applied one, the last wrapping round to the first.
    useTheme(rest || THEMES[(THEMES.indexOf(root.dataset.theme) + 1) % THEMES.length]);
    print(`Theme: ${root.dataset.theme}`);
  },
  async shortcut(rest) {
    if (!rest) {
      const { shortcut } = await invoke('status');
      print(`Quick note: ${shortcut}. Change it with: shortcut Ctrl+Alt+N`);
      return;
    }
    print(`Quick note: ${await invoke('set_shortcut', { text: rest })}`);
  },
  async autostart(rest) {
    if (rest === 'on' || rest === 'off') await invoke('set_autostart', { on: rest === 'on' });
    else if (rest) throw usage('Use: autostart on, or autostart off');
    // The state read back, not the one asked for.
    const { autostart } = await invoke('status');
    print(`Start with Windows: ${autostart ? 'on' : 'off'}`);
  },
  async folder() {
    print((await invoke('status')).folder, 'dim');
    await invoke('open_folder');
  },
  website: () => invoke('open_website'),
  clear() {
    // The next lists reuse the cleared rows, so that listing after a clear takes no more memory
    // than the log held before it, whenever the page's collector gets round to the rest.
    const rows = Array.from(out.children).filter((block) => block.firstChild?.className === 'row');
    spare = rows.slice(-SPARE_MAX);
    near = [];
    out.textContent = '';
  },
  help() {
    for (const [use, what] of COMMANDS) print(use.padEnd(20) + what);
  },
};

// Levenshtein distance: insertion, deletion and substitution each cost 1.
function distance(a, b) {
  const from = Array.from(a);
  const to = Array.from(b);
  let previous = to.map((_, j) => j + 1);
  previous.unshift(0);
  for (let i = 1; i <= from.length; i++) {
    const current = [i];
    for (let j = 1; j <= to.length; j++) {
      const change = from[i - 1] === to[j - 1] ? 0 : 1;
      current[j] = Math.min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + change);
    }
    previous = current;
  }
  return previous[to.length];
}

function unknown(word, typed) {
  const lower = word.toLowerCase();
  let nearest = NAMES[0];
  let least = Infinity;
  for (const name of NAMES) {
    const d = distance(lower, name);
    if (d < least) [nearest, least] = [name, d]; // ties keep the earlier name
  }
  if (least <= 2) {
    print(`Unknown command: ${word}. Did you mean ${nearest}?`, 'accent');
    return;
  }
  print(`Unknown command: ${word}. Type help.`, 'accent');
  print(`To save this as a note: new ${typed}`, 'dim');
}

async function answer(reply) {
  const target = confirm;
  confirm = null;
  promptText.textContent = 'pv >';
  print(`y/n > ${reply}`, 'echo');
  if (reply !== 'y' && reply !== 'Y') {
    print('Kept.');
    return;
  }
  await invoke('delete_note', { name: target.name });
  list = []; // the old numbers no longer match
  print(`"${target.title}" is in the Recycle Bin.`);
  await show();
}

async function command(typed) {
  if (confirm) return answer(typed);
  if (!typed) return;
  print(`pv > ${typed}`, 'echo');
  const word = typed.match(/^\S*/u)[0];
  const rest = typed.slice(word.length).trim();
  const name = word.toLowerCase();
  // Only the thirteen names run anything (never an inherited property of RUN).
  if (NAMES.includes(name)) return RUN[name](rest);
  unknown(word, typed);
}

line.addEventListener('submit', async (event) => {
  event.preventDefault();
  if (busy) return;
  busy = true;
  const typed = input.value.trim();
  if (typed && !confirm) history.push(typed);
  at = history.length;
  input.value = '';
  try {
    await command(typed);
  } catch (error) {
    fail(error);
  }
  busy = false;
  bottom();
});

// ---- Editor ----

async function open(name) {
  // A slow `new` can finish while the editor already holds a note: keep its words first.
  if (!(await save())) return;
  const opened = await invoke('open_note', { name });
  note = opened;
  dirty = false;
  text.value = opened.text;
  state.textContent = 'Saved';
  // The editor covers the log, which stays as it is (see style.css).
  terminal.setAttribute('aria-hidden', 'true');
  editor.hidden = false;
  text.focus();
  text.setSelectionRange(text.value.length, text.value.length);
  insertTypedAhead(takeTypedAhead());
}

// The copy's name in an element of its own, so that a wrapping status moves it whole.
function showCopied(name) {
  const copy = document.createElement('span');
  copy.className = 'name';
  copy.textContent = name;
  state.replaceChildren('The file changed outside Palvex. Your text is in ', copy);
}

async function step() {
  if (!note || !dirty) return true;
  // The text as it is now; a change made while the call runs sets `dirty` again.
  const content = text.value;
  dirty = false;
  try {
    note = await invoke('save_note', { name: note.name, text: content, seen: note.modified });
    if (note.copied) showCopied(note.name);
    else state.textContent = 'Saved';
    return true;
  } catch (error) {
    dirty = true;
    state.textContent = `Not saved: ${message(error)}`;
    return false;
  }
}

function save() {
  clearTimeout(timer);
  saving = saving.then(step);
  return saving;
}

async function leave() {
  // Words typed while the save runs are saved too before the editor closes.
  do {
    if (!(await save())) return;
  } while (note && dirty);
  if (!note) return; // a second Esc already left
  note = null;
  editor.hidden = true;
  terminal.removeAttribute('aria-hidden');
  input.focus();
  await show().catch(fail);
}

text.addEventListener('input', () => {
  dirty = true;
  state.textContent = 'Writing';
  clearTimeout(timer);
  timer = setTimeout(pause, 500);
});

// The pause timer leaves an input method's unfinished text out of the file: the save waits for
// the composition's end. Leaving, Ctrl+S and a lost focus still save what the field holds.
function pause() {
  if (!composing(text)) save();
}

text.addEventListener('compositionend', () => {
  if (!dirty) return;
  clearTimeout(timer);
  timer = setTimeout(pause, 500);
});

window.addEventListener('blur', () => {
  if (note) save();
});

back.addEventListener('click', leave);

// The program is ending: the words typed since the last save go now, whatever would otherwise
// hold a save back, and the shell waits for this to settle before it ends.
async function saveBeforeEnding() {
  if (note) await save();
}

// ---- Type-ahead ----

// Keys typed after a command that opens the editor, until the editor shows, belong to the note,
// as type-ahead in a terminal goes to the program that starts: a quick typist goes straight on
// from the title line to the body. They follow the text the note opens with, where its caret
// stands. Should the editor not open, they go to the prompt, where they would have gone anyway.
let typedAhead = null; // the keys, while an opening is under way

async function opening(work) {
  typedAhead ??= [];
  try {
    await work();
  } finally {
    if (typedAhead !== null) input.value += takeTypedAhead();
  }
}

function takeTypedAhead() {
  const typed = typedAhead?.join('') ?? '';
  typedAhead = null;
  return typed;
}

// The keys typed ahead go in at the caret as one typed change, announced as typing is: saved
// like any change, and one undo step.
function insertTypedAhead(typed) {
  if (!typed) return;
  const edit = { inputType: 'insertText', data: typed, bubbles: true };
  text.dispatchEvent(new InputEvent('beforeinput', edit));
  text.setRangeText(typed, text.selectionStart, text.selectionEnd, 'end');
  text.dispatchEvent(new InputEvent('input', edit));
}

// Keeps a key typed while an opening is under way; answers whether it did. Keys with Ctrl, Alt
// or Meta and keys that type nothing keep their usual meaning.
function typeAhead(event) {
  if (typedAhead === null || !editor.hidden) return false;
  if (event.ctrlKey || event.altKey || event.metaKey || event.isComposing) return false;
  if (event.key === 'Enter') typedAhead.push('\n');
  else if (event.key === 'Backspace') typedAhead.pop();
  else if (Array.from(event.key).length === 1) typedAhead.push(event.key);
  else return false;
  event.preventDefault();
  return true;
}

// Ahead of every other key handler: a key typed ahead is the note's alone.
window.addEventListener('keydown', (event) => {
  if (typeAhead(event)) event.stopImmediatePropagation();
}, true);

// ---- History and completion ----

function recall(step) {
  at = Math.min(Math.max(at + step, 0), history.length);
  input.value = at < history.length ? history[at] : '';
}

async function tagCandidates() {
  const seen = [];
  for (const found of await invoke('list_notes', { query: '' })) {
    for (const tag of found.tags) if (!seen.includes(`#${tag}`)) seen.push(`#${tag}`);
  }
  return seen;
}

async function complete(typed) {
  const words = typed.split(' ');
  const last = words.pop().toLowerCase();
  let candidates = [];
  if (!typed.includes(' ')) candidates = NAMES;
  else if (last.startsWith('#')) candidates = await tagCandidates();
  else if (words[0] === 'theme') candidates = THEMES;
  // What the user typed while the tags were fetched wins over this completion.
  if (input.value !== typed) return;
  const matches = candidates.filter((candidate) => candidate.startsWith(last));
  if (matches.length === 1) {
    const after = candidates === NAMES ? ' ' : '';
    input.value = [...words, matches[0]].join(' ') + after;
  } else if (matches.length > 1) {
    print(matches.join('  '), 'dim');
  }
}

// ---- Undo ----

// The prompt and the note's text keep their own undo steps, grouped as in a text area (undo.js).
keepUndoSteps(input);
keepUndoSteps(text);

// ---- Keys and clicks ----

// The editor covers the log, which stays in the page (see style.css) and so stays in the engine's
// tab order and in what its select-all takes. Both keys are kept to the editor here.
const EDITOR_STOPS = [text, back];

function editorTab(backwards) {
  const at = EDITOR_STOPS.indexOf(document.activeElement);
  const count = EDITOR_STOPS.length;
  // From no control of the editor (the page itself, after a click on the status bar), Tab takes
  // the first and Shift+Tab the last, as the engine would.
  const next = at < 0 ? (backwards ? count - 1 : 0) : (at + (backwards ? count - 1 : 1)) % count;
  EDITOR_STOPS[next].focus();
}

function editorKey(event) {
  const plain = !event.altKey && !event.metaKey;
  const selectAll = event.ctrlKey && plain && !event.shiftKey && shortcutKey(event) === 'a';
  // An Escape pressed during a composition is the input method's, to drop what it composes.
  if (event.key === 'Escape' && !(event.isComposing || event.keyCode === 229)) {
    event.preventDefault();
    leave();
  } else if (event.ctrlKey && shortcutKey(event) === 's') {
    event.preventDefault();
    save();
  } else if ((event.key === 'Tab' || event.code === 'Tab') && plain && !event.ctrlKey) {
    // By its code too: WebKitGTK gives Shift+Tab (X's ISO_Left_Tab) the key "Unidentified".
    event.preventDefault();
    editorTab(event.shiftKey);
  } else if (selectAll && event.target !== text) {
    // Select-all outside the text area takes the note's text, as it does inside it, never the
    // log: a copy of the log would draw every row of it, seconds for a long one.
    event.preventDefault();
    text.focus();
    text.select();
  }
}

function terminalKey(event) {
  if (event.ctrlKey && shortcutKey(event) === 'l') {
    event.preventDefault();
    out.textContent = '';
    return;
  }
  if (event.target === input) {
    if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
      event.preventDefault();
      recall(event.key === 'ArrowUp' ? -1 : 1);
    } else if (event.key === 'Tab' && !event.shiftKey && input.value) {
      event.preventDefault();
      complete(input.value).catch(() => {}); // a failed tag lookup completes nothing
    }
    return;
  }
  // Typing anywhere lands in the prompt; the key goes on to the input.
  const printable = Array.from(event.key).length === 1;
  if (printable && !event.ctrlKey && !event.altKey && !event.metaKey) input.focus();
}

window.addEventListener('keydown', (event) => {
  // The field of the view shown.
  if (undoKey(event, editor.hidden ? input : text)) return;
  if (editor.hidden) terminalKey(event);
  else editorKey(event);
});

// The log under the editor takes no focus. Tab never leads there (`editorKey`); this sends back
// anything else that does.
terminal.addEventListener('focusin', () => {
  if (!editor.hidden) text.focus();
});

// A click in the log focuses the prompt, but not one that ends a text selection.
terminal.addEventListener('click', (event) => {
  if (event.target.closest('button')) return;
  if (String(window.getSelection())) return;
  input.focus({ preventScroll: true });
});

// ---- Start ----

async function start() {
  // The page loads in a hidden window, where autofocus waits for a rendering update that does
  // not come until the window shows; the first keys typed then would find no caret in the prompt.
  input.focus();
  window.__SHELL__.event.listen('ending', saveBeforeEnding).catch(fail);
  window.__SHELL__.event
    .listen('quick-saved', ({ payload }) => print(`+ quick note saved: ${payload}`, 'dim'))
    .catch(fail);
  const banner = print('Palvex 0.1   by ', 'accent');
  banner.append(link('kelvane', () => invoke('open_website').catch(fail)));
  // The shell loads the page so after its web process ended, taking the unsaved words with it.
  if (location.search === '?reloaded') {
    print('This page was loaded again after its process ended. Words typed just before may be lost.', 'accent');
  }
  const status = await invoke('status');
  const anywhere = status.shortcut_ok ? ` Quick note from anywhere: ${status.shortcut}` : '';
  print(`Type help for commands.${anywhere}`, 'dim');
  if (!status.shortcut_ok) {
    print(`The shortcut ${status.shortcut} is used by another app. Type: shortcut Ctrl+Alt+N`, 'accent');
  }
  await show();
}

start().catch(fail);
