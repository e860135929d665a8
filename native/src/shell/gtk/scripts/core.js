// The shell's page object, window.__SHELL__, put into the top frame of every page before the
// page's own scripts. Calls go over the "palvex" script message channel; the native side knows
// which window a message came from, so nothing here names a window.
(() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.palvex;
  if (!channel || window.__SHELL__) return;
  // Taken now, before any page script could replace them.
  const post = channel.postMessage.bind(channel);
  const bare = (e) => (e instanceof Error ? e.message : e);

  // Resolves with the command's JSON result; rejects with its one error text.
  function invoke(cmd, args) {
    try {
      return post({ cmd: String(cmd), args: args === undefined ? {} : args }).then(
        (value) => value,
        (e) => { throw bare(e); });
    } catch (e) {
      // Arguments that cannot travel as JSON (functions, cycles) fail before sending.
      return Promise.reject(String(bare(e)));
    }
  }

  const listeners = new Map(); // handler id -> { event, handler }
  let nextId = 1;

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('The event handler is not a function.');
    const name = String(event);
    const id = nextId++;
    listeners.set(id, { event: name, handler });
    return invoke('event:listen', { event: name, handler: id }).then(
      () => () => {
        if (listeners.delete(id)) invoke('event:unlisten', { event: name, eventId: id }).catch(() => {});
      },
      (e) => {
        listeners.delete(id);
        throw e;
      });
  }

  // Called by the native side for each event sent to this window.
  function deliver(event, payload) {
    for (const { event: name, handler } of Array.from(listeners.values())) {
      if (name !== event) continue;
      try {
        handler({ event, payload });
      } catch (e) {
        // One failing handler must not keep the event from the others.
        queueMicrotask(() => { throw e; });
      }
    }
  }

  const shell = {
    core: Object.freeze({ invoke }),
    event: Object.freeze({
      listen,
      emit: (event, payload) =>
        invoke('event:emit', { event: String(event), payload: payload === undefined ? null : payload }),
      emitTo: (target, event, payload) =>
        invoke('event:emit_to', {
          target: String(target), event: String(event), payload: payload === undefined ? null : payload,
        }),
    }),
  };
  // The services' objects attach themselves to the shell object; its core stays as it is.
  Object.defineProperty(window, '__SHELL__', { value: shell, enumerable: true });
  Object.defineProperty(window, '__SHELL_EVENT__', { value: deliver });
})();
