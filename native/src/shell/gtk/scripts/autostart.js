// The start-at-login service's object on the shell's page object.
(() => {
  'use strict';
  const shell = window.__SHELL__;
  if (!shell || shell.autostart) return;
  const call = (name, args) => shell.core.invoke('autostart:' + name, args);
  Object.defineProperty(shell, 'autostart', {
    enumerable: true,
    value: Object.freeze({
      enable: () => call('enable'),
      disable: () => call('disable'),
      isEnabled: () => call('is_enabled'),
    }),
  });
})();
