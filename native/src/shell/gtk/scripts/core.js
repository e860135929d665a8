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
  const { parse, stringify } = JSON;
  const bare = (e) => (e instanceof Error ? e.message : e);

  // A call and its answer each cross as one JSON text: a large note or list is one string to
  // copy instead of a value converted item by item, and a NUL or an unpaired surrogate travels
  // as its escape. The answer is the result's text, or { error } with the error text's.
  function answer(reply) {
    if (typeof reply === 'string') return parse(reply);
    throw parse(reply.error);
  }

  // Resolves with the command's JSON result; rejects with its one error text.
  function invoke(cmd, args) {
    try {
      const call = stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
      return post(call).then(answer, (e) => { throw bare(e); });
    } catch (e) {
      // Arguments that cannot travel as JSON (cycles, big integers) fail before sending.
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

  // Called by the native side for each event sent to this window. Settles once every handler
  // has finished, for the native side that waits for the page (a handler may answer a promise).
  function deliver(event, payload) {
    const finishing = [];
    for (const { event: name, handler } of Array.from(listeners.values())) {
      if (name !== event) continue;
      try {
        finishing.push(handler({ event, payload }));
      } catch (e) {
        // One failing handler must not keep the event from the others.
        queueMicrotask(() => { throw e; });
      }
    }
    return Promise.allSettled(finishing).then(() => null);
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
