// Undo and redo for the pages' text fields: the terminal's prompt and note text, and the quick
// bar's line. Both pages load it between theme.js and their own script. A seventh front-end file
// beside the six the pages had, on purpose: one implementation of the steps and their keys for
// both pages, not two copies that drift apart.
//
// The fields keep their own undo steps. WebKitGTK binds no undo keys, and the engines' own undo
// stack cannot stand in: it is one stack for the whole page, and it replays a step made before
// the script last set a field's value into the new value, mangling it (a note opened after
// another took in the other's edits, the prompt its submitted lines, the quick bar a saved line).
//
// Steps are grouped as the engines' own text areas group them: a typing run is one step, ended
// by a caret moved without typing; typing over a selection is one step with the typing after it;
// a composition of an input method is one step, the text it committed; paste, cut, a line break
// and each run of deletions are steps of their own; a drag and drop within the field is one step;
// leaving the field ends a typed run, as moving the caret does.
//
// The pages' names: `keepUndoSteps`, `undoKey`, `composing` and `shortcutKey`.
const { keepUndoSteps, undoKey, composing, shortcutKey } = (() => {
  const STEPS_KEPT = 500;
  // The keys that move the caret or the selection without typing.
  const MOVES = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp',
    'PageDown']);
  const COMPOSITION = new Set(['insertCompositionText', 'deleteCompositionText', 'insertFromComposition',
    'deleteByComposition']);
  const kept = new Map(); // field -> its steps

  // The letter of a Ctrl shortcut. A layout of another script (Russian, Greek, Hebrew...) gives
  // the key its own letter, "я" where a Latin one gives "z"; as in GTK's own fields and in the
  // browsers, such a key then counts by its place. A Latin layout that moves the letters (Dvorak,
  // AZERTY) keeps counting by the letter it gives.
  function shortcutKey(event) {
    const { key } = event;
    if (Array.from(key).length === 1 && /\p{L}/u.test(key) && !/\p{Script=Latin}/u.test(key)) {
      const place = /^Key([A-Z])$/.exec(event.code);
      if (place) return place[1].toLowerCase();
    }
    return key.toLowerCase();
  }

  // A step keeps texts of its own. A text cut out of a value can share the value's memory, in
  // JavaScriptCore as in V8, and keep it whole: 500 words deleted from a 1 MB note would keep
  // 500 notes alive. Stringifying builds a new text from the characters, which parsing reads back.
  function own(text) {
    return text.length ? JSON.parse(JSON.stringify(text)) : '';
  }

  // A step is the difference between two values: what was removed and what was inserted at `at`.
  // `value` is the field's value as the steps know it. While a composition runs it stays the
  // value before the composition, whose stages are no steps; `composed` says a composition's
  // text is in the field but not yet a step.
  function fresh(field) {
    return {
      value: field.value, done: [], undone: [], ready: false, from: 0,
      composing: false, composed: false, composedFrom: 0, drag: null,
    };
  }

  // Steps belong to the value they were made on: once the script sets another, they are dropped.
  // A composition running then is over: the engines need not say so.
  function forget(field) {
    const steps = kept.get(field);
    Object.assign(steps, {
      value: field.value, done: [], undone: [], composing: false, composed: false, drag: null,
    });
  }

  // A finished composition becomes one step before anything else happens to the field: the text
  // it committed, in place of what it replaced. Likewise a drag whose text was dropped elsewhere:
  // what it took out is a step; one that took nothing out was called off.
  function settle(field) {
    const steps = kept.get(field);
    if (steps.drag?.taken) dropped(field);
    steps.drag = null;
    if (!steps.composed || steps.composing) return;
    steps.composed = false;
    changed(field, 'composition', steps.composedFrom);
  }

  // The text taken out by a drag and put in by its drop, as one step. WebKitGTK announces both
  // edits before making either, Chromium makes each after announcing it; either way the step is
  // made once the drop is in, from the value before the drag. `drag.from` and `drag.tail` hold
  // where the dragged text began and how much followed it: a text dropped before its old place
  // changes the value up to there, past the caret.
  function dropped(field) {
    const steps = kept.get(field);
    const { from, tail } = steps.drag;
    steps.drag = null;
    changed(field, 'drag', from, tail);
  }

  // What is typed after a caret moved without typing is a step of its own.
  function seal(field) {
    const steps = kept.get(field);
    settle(field);
    const last = steps.done.at(-1);
    if (last) last.sealed = true;
  }

  function current(field) {
    const steps = kept.get(field);
    settle(field);
    if (field.value !== steps.value) forget(field);
    return steps;
  }

  // Typing runs and deletion runs make one step each, as in the engines' own undo. A run may
  // start by replacing a selection; it is then undone together with what was typed after.
  function merge(last, next, kind) {
    if (!last || last.sealed || last.kind !== kind) return false;
    if (kind === 'insertText' && next.at === last.at + last.inserted.length && !next.removed) {
      last.inserted += next.inserted;
    } else if (kind === 'deleteContentBackward' && next.at + next.removed.length === last.at && !next.inserted) {
      [last.at, last.removed] = [next.at, next.removed + last.removed];
    } else if (kind === 'deleteContentForward' && next.at === last.at && !next.inserted) {
      last.removed += next.removed;
    } else {
      return false;
    }
    return true;
  }

  // `from`: where the change can start at the latest, the caret or the start of the selection
  // it replaced; `tail`: how much at the end it leaves as it was at least, when the change may
  // end past the caret.
  function changed(field, kind, from, tail = Infinity) {
    const steps = kept.get(field);
    const before = steps.value;
    const after = field.value;
    // The change ends at the caret and starts no later than `from` or the caret; what lies
    // outside is checked whole, as notes can be long, and walked only where it differs.
    const most = Math.min(before.length, after.length);
    tail = Math.min(tail, most, after.length - field.selectionEnd);
    if (before.slice(before.length - tail) !== after.slice(after.length - tail)) tail = 0;
    let at = Math.min(from, field.selectionStart, most - tail);
    if (before.slice(0, at) !== after.slice(0, at)) at = 0;
    while (at < most - tail && before[at] === after[at]) at++;
    const removed = own(before.slice(at, before.length - tail));
    const step = { kind, at, removed, inserted: own(after.slice(at, after.length - tail)) };
    steps.value = after;
    if (!step.removed && !step.inserted) return;
    steps.undone = [];
    if (merge(steps.done.at(-1), step, kind)) return;
    steps.done.push(step);
    if (steps.done.length > STEPS_KEPT) steps.done.shift();
  }

  function keepUndoSteps(field) {
    const steps = fresh(field);
    kept.set(field, steps);
    // Every value the script gives a field (a note opened, a line submitted or recalled, a word
    // completed, a line saved) starts its steps afresh, even one equal to the value before.
    const own = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value');
    Object.defineProperty(field, 'value', {
      get: () => own.get.call(field),
      set(value) {
        own.set.call(field, value);
        forget(field);
      },
    });
    // Keys and clicks that place the caret end the typed run even when it lands where it was:
    // Left then Right is a move, as in a text area.
    field.addEventListener('keydown', (event) => {
      if (MOVES.has(event.key) || (event.ctrlKey && shortcutKey(event) === 'a')) seal(field);
    });
    field.addEventListener('mousedown', () => seal(field));
    // Leaving the field (Tab, a click elsewhere, another window) ends the typed run too.
    field.addEventListener('blur', () => seal(field));
    field.addEventListener('compositionstart', () => {
      settle(field);
      steps.composing = true;
      steps.composedFrom = field.selectionStart;
    });
    // The committed text may still be on its way (engines differ in whether the last input
    // event comes before or after this one): it becomes a step at the next thing the field does.
    field.addEventListener('compositionend', () => ended(field));
    field.addEventListener('beforeinput', (event) => {
      if (composes(event)) return;
      if (event.inputType === 'insertFromDrop' && steps.drag) return;
      ended(field);
      settle(field);
      if (event.inputType === 'deleteByDrag') {
        const tail = field.value.length - field.selectionEnd;
        steps.drag = { from: field.selectionStart, tail, taken: false };
      } else {
        steps.ready = true;
        steps.from = field.selectionStart;
      }
    });
    field.addEventListener('input', (event) => {
      const ours = event.inputType === 'historyUndo' || event.inputType === 'historyRedo';
      if (ours && !event.isTrusted) return;
      if (composes(event)) {
        steps.composed = true;
        return;
      }
      ended(field);
      if (steps.drag && event.inputType === 'deleteByDrag') {
        steps.drag.taken = true;
      } else if (steps.drag && event.inputType === 'insertFromDrop') {
        dropped(field);
      } else if (ours || !steps.ready) {
        // An edit the steps cannot follow (the engine's own undo, or one announced by no
        // beforeinput).
        forget(field);
      } else {
        changed(field, event.inputType, steps.from);
      }
      steps.ready = false;
    });
  }

  function composes(event) {
    return event.isComposing || COMPOSITION.has(event.inputType);
  }

  // A composition ends with its compositionend, or with the first edit that is no part of it:
  // the engines send no end when their own undo or the script's value cuts one short.
  function ended(field) {
    const steps = kept.get(field);
    if (!steps.composing) return;
    steps.composing = false;
    steps.composed = true;
  }

  // Whether an input method's composition runs in `field`: its stages are not the user's text yet.
  function composing(field) {
    return kept.get(field).composing;
  }

  function undo(field, redo) {
    const steps = current(field);
    const step = (redo ? steps.undone : steps.done).pop();
    if (!step) return;
    (redo ? steps.done : steps.undone).push(step);
    if (steps.done.length) steps.done.at(-1).sealed = true; // what is typed next is a step of its own
    const [put, taken] = redo ? [step.inserted, step.removed] : [step.removed, step.inserted];
    field.setRangeText(put, step.at, step.at + taken.length);
    field.setSelectionRange(step.at + put.length, step.at + put.length);
    steps.value = field.value;
    // A change like any other: the editor saves it.
    field.dispatchEvent(new InputEvent('input', { inputType: redo ? 'historyRedo' : 'historyUndo', bubbles: true }));
  }

  // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo, in `field` when the key is pressed there. The
  // engine's own binding, where it has one, is prevented, so nothing is undone twice. Keys that
  // belong to a running composition are the input method's. Answers whether the key was taken.
  function undoKey(event, field) {
    if (!event.ctrlKey || event.altKey || event.metaKey || event.isComposing) return false;
    const key = shortcutKey(event);
    if ((key !== 'z' && !(key === 'y' && !event.shiftKey)) || event.target !== field) return false;
    event.preventDefault();
    undo(field, key === 'y' || event.shiftKey);
    return true;
  }

  return { keepUndoSteps, undoKey, composing, shortcutKey };
})();
