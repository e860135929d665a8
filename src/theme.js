// The colour theme, shared by both pages and loaded before their own script,
// so the page never shows in a theme other than the stored one.
const THEMES = ['carbon', 'ivory', 'ember'];

function savedTheme() {
  try {
    return localStorage.getItem('theme') || 'carbon';
  } catch {
    return 'carbon'; // storage can be switched off or broken; the default still works
  }
}

function useTheme(name) {
  const theme = THEMES.includes(name) ? name : 'carbon';
  document.documentElement.dataset.theme = theme;
  try {
    localStorage.setItem('theme', theme);
  } catch {
    // Not remembered: the choice lasts until the page loads again.
  }
}

// Also replaces a stored name that is not a theme, on screen and in storage.
useTheme(savedTheme());
