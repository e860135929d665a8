// The quick-note bar: Enter saves the line as a new note, Esc closes the bar.
// The page stays loaded while the window hides, so the line survives until saved or dropped.

const form = document.getElementById('form');
const input = document.getElementById('input');
const hint = document.getElementById('hint');
const HINT = hint.textContent;
let busy = false;

window.__SHELL__.event.listen('quick-show', () => {
  // The theme may have changed in the terminal while the bar was hidden.
  useTheme(savedTheme());
  hint.textContent = HINT;
  input.focus();
  input.select(); // text left from last time: typing replaces it, Enter saves it
});

// Undo and redo in the line, grouped as in a text area (undo.js).
keepUndoSteps(input);
window.addEventListener('keydown', (event) => undoKey(event, input));

form.addEventListener('submit', async (event) => {
  event.preventDefault();
  if (busy) return;
  busy = true;
  try {
    // The command trims, skips a blank line and hides the bar itself.
    await window.__SHELL__.core.invoke('quick_save', { text: input.value });
    input.value = '';
  } catch (error) {
    hint.textContent = `Not saved: ${error instanceof Error ? error.message : error}`;
  }
  busy = false;
});

// An Escape pressed during a composition is the input method's, to drop what it was composing;
// its release comes after the composition has ended, so the press says whose it was.
let methodKey = false;
window.addEventListener('keydown', (event) => {
  methodKey = event.isComposing || event.keyCode === 229;
});

// On the release, not the press: a window hidden while WebKitGTK is still handling a key press
// swallows the first key press of its next showing. By the release the press is done.
window.addEventListener('keyup', (event) => {
  const method = methodKey || event.isComposing;
  methodKey = false;
  if (event.key !== 'Escape' || method) return;
  input.value = '';
  // Not held back by a running save; hiding cannot fail in a way the user could act on.
  window.__SHELL__.core.invoke('hide_quick', {}).catch(() => {});
});
