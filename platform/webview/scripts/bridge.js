// Page side of the framework: the invoke channel to the application and the events from it.
// Injected at document start into the top frame of every page of a window; the host fills in
// the per-run invoke key and the window's label before injecting it.
(() => {
  "use strict";
  if (window.__ZELK_IPC_HOST__) return;

  const KEY = "@INVOKE_KEY@";
  const LABEL = "@WINDOW_LABEL@";
  const channel = window.webkit.messageHandlers.__webview_ipc;

  const pending = new Map();
  let nextCallId = 1;
  // event id -> { event, target, handler }; target null listens to every emission.
  const listeners = new Map();
  let nextEventId = 1;

  function toBase64(bytes) {
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  // Calls `cmd` with one argument object (or raw bytes); resolves or rejects with the JSON value
  // the application answers.
  function invoke(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      const id = nextCallId++;
      const message = { key: KEY, id, cmd };
      if (args instanceof ArrayBuffer) {
        message.bytes = toBase64(new Uint8Array(args));
      } else if (ArrayBuffer.isView(args)) {
        message.bytes = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      } else {
        message.args = args === undefined || args === null ? {} : args;
      }
      let text;
      try {
        text = JSON.stringify(message);
      } catch (error) {
        reject(`invalid args for command ${cmd}: ${error}`);
        return;
      }
      pending.set(id, { resolve, reject });
      channel.postMessage(text);
    });
  }

  const ipc = Object.freeze({
    // Called by the host with the answer of call `id`, `text` being its JSON value.
    settle(id, ok, text) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      let value;
      try {
        value = JSON.parse(text);
      } catch (error) {
        call.reject(`invalid answer: ${error}`);
        return;
      }
      (ok ? call.resolve : call.reject)(value);
    },
    // Called by the host for an emitted event; `targetLabel` is null for an emission to all.
    event(name, text, targetLabel) {
      let payload;
      try {
        payload = JSON.parse(text);
      } catch (error) {
        console.error(`event ${name}: invalid payload: ${error}`);
        return;
      }
      for (const [id, listener] of Array.from(listeners)) {
        if (listener.event !== name) continue;
        if (targetLabel !== null && listener.target !== null && listener.target !== targetLabel) {
          continue;
        }
        try {
          listener.handler({ event: name, id, payload });
        } catch (error) {
          console.error(error);
        }
      }
    },
  });
  Object.defineProperty(window, "__ZELK_IPC_HOST__", { value: ipc });

  // Registers `handler` for `event` and resolves with the listener's id once the application
  // has confirmed it. `target` null listens to every emission, a label only to those for it.
  async function listenOn(target, event, handler) {
    const eventId = nextEventId++;
    listeners.set(eventId, { event, target, handler });
    try {
      await invoke("plugin:event|listen", {
        event,
        target: target === null ? { kind: "Any" } : { kind: "WebviewWindow", label: target },
        handler: eventId,
      });
    } catch (error) {
      listeners.delete(eventId);
      throw error;
    }
    return eventId;
  }

  // Removes listener `eventId`; no call of its handler follows, even for events already sent.
  async function unlisten(event, eventId) {
    if (!listeners.delete(eventId)) return;
    await invoke("plugin:event|unlisten", { event, eventId });
  }

  const emit = (event, payload = null) => invoke("plugin:event|emit", { event, payload });
  const emitTo = (label, event, payload = null) =>
    invoke("plugin:event|emit_to", { target: { kind: "WebviewWindow", label }, event, payload });

  const windowCall = (operation) => () => invoke(`plugin:window|${operation}`, { label: LABEL });

  const currentWindow = Object.freeze({
    label: LABEL,
    innerSize: windowCall("inner_size"),
    outerSize: windowCall("outer_size"),
    innerPosition: windowCall("inner_position"),
    outerPosition: windowCall("outer_position"),
    title: windowCall("title"),
    scaleFactor: windowCall("scale_factor"),
    isMaximized: windowCall("is_maximized"),
    isMinimized: windowCall("is_minimized"),
    isFullscreen: windowCall("is_fullscreen"),
    isFocused: windowCall("is_focused"),
    isDecorated: windowCall("is_decorated"),
    isResizable: windowCall("is_resizable"),
    isVisible: windowCall("is_visible"),
    primaryMonitor: windowCall("primary_monitor"),
    currentMonitor: windowCall("current_monitor"),
    availableMonitors: windowCall("available_monitors"),
  });

  // The page-side interface. `listen` registers on the current window.
  Object.defineProperty(window, "__ZELK_IPC__", {
    value: {
      invoke,
      listen: (event, handler) => listenOn(LABEL, event, handler),
      listenAny: (event, handler) => listenOn(null, event, handler),
      unlisten,
      emit,
      emitTo,
      currentWindow,
      app: Object.freeze({
        getName: () => invoke("plugin:app|name"),
        getVersion: () => invoke("plugin:app|version"),
        getIdentifier: () => invoke("plugin:app|identifier"),
        getFrameworkVersion: () => invoke("plugin:app|framework_version"),
      }),
    },
  });
})();
