// The opener service's object on the shell's page object.
(() => {
  'use strict';
  const shell = window.__SHELL__;
  if (!shell || shell.opener) return;
  const call = (name, args) => shell.core.invoke('opener:' + name, args);
  Object.defineProperty(shell, 'opener', {
    enumerable: true,
    value: Object.freeze({
      openPath: (path) => call('open_path', { path: String(path) }),
      openUrl: (url) => call('open_url', { url: String(url) }),
      revealItemInDir: (path) => call('reveal_item_in_dir', { path: String(path) }),
    }),
  });
})();
