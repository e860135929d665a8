// A stand-in for the shell's page object, injected into the page before its own scripts.
// It answers the program's thirteen commands from notes held in memory, close enough to the
// note store that the pages can be tested against it, and lets a test watch and steer it
// through `window.__stand`. The function is serialised into the page: it must stay
// self-contained.
export function standIn(setup) {
  const notes = new Map((setup.notes ?? []).map((n) => [n.name, { text: n.text, modified: n.modified }]));
  const settings = {
    shortcut: 'Ctrl+Shift+Space',
    shortcut_ok: true,
    autostart: false,
    folder: '/home/ada/Documents/Palvex',
    ...setup.status,
  };
  const calls = [];
  const failing = new Map(Object.entries(setup.fail ?? {})); // command -> error text
  const held = new Map(); // command -> answers waiting for release
  const listeners = new Map(); // event -> handlers
  const violations = [];
  let pending = 0;
  let clock = 0;

  document.addEventListener('securitypolicyviolation', (e) => {
    violations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });

  // The shell's argument readers: a missing key or a wrong JSON type is refused by name.
  const ARGS = {
    list_notes: { query: 'string' },
    open_note: { name: 'string' },
    save_note: { name: 'string', text: 'string', seen: 'u64' },
    create_note: { text: 'string' },
    tag_note: { name: 'string', tag: 'string' },
    delete_note: { name: 'string' },
    status: {},
    set_shortcut: { text: 'string' },
    set_autostart: { on: 'boolean' },
    open_folder: {},
    open_website: {},
    quick_save: { text: 'string' },
    hide_quick: {},
  };

  const LETTER = /[\p{Alphabetic}\p{Nd}\p{Nl}\p{No}]/u;
  const tick = () => (clock = Math.max(Date.now(), clock + 1));
  const bytes = (text) => new TextEncoder().encode(text).length;
  const isNote = (name) => !/^\.|[/\\:\0]/.test(name) && bytes(name) >= 4 && /\.md$/i.test(name);

  function title(text) {
    const first = text.split('\n').map((l) => l.replace(/\r$/, '').trim()).find(Boolean) ?? '';
    const words = first.split(/\s+/).filter((w) => w && !w.startsWith('#'));
    const t = words.length ? words.join(' ') : first.replace(/^#+/, '').trim();
    return t ? Array.from(t).slice(0, 80).join('') : 'untitled';
  }

  function tags(text) {
    const found = [];
    for (const word of text.split(/\s+/)) {
      if (!word.startsWith('#')) continue;
      const tag = word.slice(1).match(/^[\p{Alphabetic}\p{Nd}\p{Nl}\p{No}_-]*/u)[0].toLowerCase();
      if (LETTER.test(tag) && !found.includes(tag)) found.push(tag);
    }
    return found;
  }

  function unique(base, text) {
    if (bytes(text) > 1_000_000) throw 'A note can be at most 1 MB.';
    for (let n = 1; n <= 999; n++) {
      const name = n === 1 ? `${base}.md` : `${base}-${n}.md`;
      if (!notes.has(name)) {
        notes.set(name, { text, modified: tick() });
        return name;
      }
    }
    throw 'Too many notes with the same title.';
  }

  function create(text) {
    const base = title(text).toLowerCase().replace(/[^\p{Alphabetic}\p{Nd}\p{Nl}\p{No}]+/gu, '-');
    const cut = Array.from(base.replace(/^-+|-+$/g, '')).slice(0, 50).join('').replace(/-$/, '');
    return unique(cut || 'note', text);
  }

  function existing(name) {
    if (!isNote(name)) throw 'That is not a note.';
    const note = notes.get(name);
    if (!note) throw 'The note is not there any more.';
    return note;
  }

  const COMMANDS = {
    list_notes({ query }) {
      const key = query.trim().toLowerCase();
      return [...notes]
        .map(([name, n]) => ({ name, title: n.text.trim() ? title(n.text) : name.slice(0, -3), tags: tags(n.text), modified: n.modified, text: n.text }))
        .filter((n) => !key || n.title.toLowerCase().includes(key) || n.text.toLowerCase().includes(key))
        .sort((a, b) => b.modified - a.modified || (a.name < b.name ? -1 : 1))
        .map(({ name, title, tags, modified }) => ({ name, title, tags, modified }));
    },
    open_note({ name }) {
      const note = existing(name);
      return { name, text: note.text, modified: note.modified, copied: false };
    },
    save_note({ name, text, seen }) {
      if (bytes(text) > 1_000_000) throw 'A note can be at most 1 MB.';
      if (!isNote(name)) throw 'That is not a note.';
      const now = notes.get(name);
      if (!now || now.modified === seen || now.text === text) {
        notes.set(name, { text, modified: tick() });
        return { name, text, modified: notes.get(name).modified, copied: false };
      }
      const copy = unique(`${name.slice(0, -3)}-conflict`, text);
      return { name: copy, text, modified: notes.get(copy).modified, copied: true };
    },
    create_note: ({ text }) => create(text),
    tag_note({ name, tag }) {
      const body = tag.trim().replace(/^#+/, '');
      const clean = body.match(/^[\p{Alphabetic}\p{Nd}\p{Nl}\p{No}_-]*/u)[0].toLowerCase();
      if (!clean || body.toLowerCase() !== clean || !LETTER.test(clean)) {
        throw 'A tag is one word: letters, numbers, - or _.';
      }
      const note = existing(name);
      if (tags(note.text).includes(clean)) return clean;
      const start = note.text.search(/\S/);
      const end = start < 0 ? -1 : note.text.slice(start).search(/[\r\n]/);
      const at = start < 0 ? note.text.length : end < 0 ? note.text.length : start + end;
      const insert = note.text.trim() ? ` #${clean}` : `#${clean}`;
      notes.set(name, { text: note.text.slice(0, at) + insert + note.text.slice(at), modified: tick() });
      return clean;
    },
    delete_note({ name }) {
      if (!isNote(name)) throw 'That is not a note.';
      if (!notes.delete(name)) throw `Error trashing file ${settings.folder}/${name}: No such file or directory`;
      return null;
    },
    status: () => ({ ...settings }),
    set_shortcut({ text }) {
      settings.shortcut = text.trim();
      settings.shortcut_ok = true;
      return settings.shortcut;
    },
    set_autostart({ on }) {
      settings.autostart = on;
      return null;
    },
    open_folder: () => null,
    open_website: () => null,
    quick_save({ text }) {
      if (text.trim()) {
        create(text.trim());
        stand.saved.push(title(text.trim())); // the event goes to the other window
      }
      stand.hidden = true;
      return null;
    },
    hide_quick() {
      stand.hidden = true;
      return null;
    },
  };

  function check(command, args) {
    if (!Object.hasOwn(ARGS, command)) throw `Command ${command} not found`;
    for (const [key, type] of Object.entries(ARGS[command])) {
      const value = args?.[key];
      const ok = type === 'u64' ? Number.isSafeInteger(value) && value >= 0 : typeof value === type;
      if (!ok) throw `invalid args \`${key}\` for command \`${command}\``;
    }
  }

  function answer(command, args) {
    check(command, args);
    if (failing.has(command)) throw failing.get(command);
    // A copy, as JSON crossing the channel would be: the page cannot touch the stand-in's notes.
    return JSON.parse(JSON.stringify(COMMANDS[command](args) ?? null));
  }

  async function invoke(command, args) {
    calls.push({ command, args: args === undefined ? undefined : JSON.parse(JSON.stringify(args)) });
    pending++;
    try {
      if (held.has(command)) await new Promise((go) => held.get(command).push(go));
      return answer(command, args);
    } finally {
      pending--;
    }
  }

  const stand = {
    calls,
    notes,
    settings,
    violations,
    saved: [],
    hidden: false,
    get pending() {
      return pending;
    },
    // The commands called, in order, with `except` left out.
    called: (...except) => calls.map((c) => c.command).filter((c) => !except.includes(c)),
    fail: (command, text) => failing.set(command, text),
    pass: (command) => failing.delete(command),
    hold: (command) => held.set(command, held.get(command) ?? []),
    release(command) {
      const waiting = held.get(command) ?? [];
      held.delete(command);
      waiting.forEach((go) => go());
    },
    // Settles once every handler has finished with the event, as the shell waits for the pages
    // before the program ends.
    emit(event, payload) {
      const handlers = listeners.get(event) ?? [];
      return Promise.allSettled(handlers.map((handler) => handler({ event, payload })));
    },
    // What another program does to a note's file behind the editor's back.
    touch(name, text) {
      notes.set(name, { text, modified: tick() });
    },
  };

  window.__stand = stand;
  window.__SHELL__ = {
    core: { invoke },
    event: {
      async listen(event, handler) {
        listeners.set(event, [...(listeners.get(event) ?? []), handler]);
        return () => listeners.set(event, listeners.get(event).filter((h) => h !== handler));
      },
    },
  };
}
