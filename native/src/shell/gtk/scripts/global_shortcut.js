// The system-wide hot-key service's object on the shell's page object.
(() => {
  'use strict';
  const shell = window.__SHELL__;
  if (!shell || shell.globalShortcut) return;
  const call = (name, args) => shell.core.invoke('global-shortcut:' + name, args);
  Object.defineProperty(shell, 'globalShortcut', {
    enumerable: true,
    value: Object.freeze({
      isRegistered: (shortcut) => call('is_registered', { shortcut: String(shortcut) }),
      register: (shortcut) => call('register', { shortcut: String(shortcut) }),
      registerAll: (shortcuts) => call('register_all', { shortcuts: Array.from(shortcuts, String) }),
      unregister: (shortcut) => call('unregister', { shortcut: String(shortcut) }),
      unregisterAll: () => call('unregister_all'),
    }),
  });
})();
