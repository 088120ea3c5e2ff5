// Page side of the framework: the invoke channel to the application and the events from it.
// Injected at document start into the top frame of every page of a window; the host fills in
// the per-run invoke key and the window's label before injecting it.
(() => {
  "use strict";
  if (window.__WEBVIEW_IPC__) return;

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
  Object.defineProperty(window, "__WEBVIEW_IPC__", { value: ipc });

  // Registers `handler` for `event` and resolves, once the application has confirmed it, with
  // the function that removes it again.
  async function listen(event, handler, target = null) {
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
    return async () => {
      if (!listeners.delete(eventId)) return;
      await invoke("plugin:event|unlisten", { event, eventId });
    };
  }

  async function once(event, handler, target = null) {
    const unlisten = await listen(
      event,
      (e) => {
        unlisten();
        handler(e);
      },
      target,
    );
    return unlisten;
  }

  const emit = (event, payload = null) => invoke("plugin:event|emit", { event, payload });
  const emitTo = (label, event, payload = null) =>
    invoke("plugin:event|emit_to", { target: { kind: "WebviewWindow", label }, event, payload });

  function windowCall(label, operation) {
    return () => invoke(`plugin:window|${operation}`, { label });
  }

  function windowHandle(label) {
    return Object.freeze({
      label,
      listen: (event, handler) => listen(event, handler, label),
      once: (event, handler) => once(event, handler, label),
      emit,
      emitTo,
      innerSize: windowCall(label, "inner_size"),
      outerSize: windowCall(label, "outer_size"),
      innerPosition: windowCall(label, "inner_position"),
      outerPosition: windowCall(label, "outer_position"),
      title: windowCall(label, "title"),
      scaleFactor: windowCall(label, "scale_factor"),
      isMaximized: windowCall(label, "is_maximized"),
      isMinimized: windowCall(label, "is_minimized"),
      isFullscreen: windowCall(label, "is_fullscreen"),
      isFocused: windowCall(label, "is_focused"),
      isDecorated: windowCall(label, "is_decorated"),
      isResizable: windowCall(label, "is_resizable"),
      isVisible: windowCall(label, "is_visible"),
      primaryMonitor: windowCall(label, "primary_monitor"),
      currentMonitor: windowCall(label, "current_monitor"),
      availableMonitors: windowCall(label, "available_monitors"),
    });
  }

  const currentWindow = windowHandle(LABEL);

  Object.defineProperty(window, "__WEBVIEW__", {
    value: {
      core: Object.freeze({ invoke }),
      event: Object.freeze({ listen, once, emit, emitTo }),
      window: Object.freeze({ getCurrentWindow: () => currentWindow }),
      app: Object.freeze({
        getName: () => invoke("plugin:app|name"),
        getVersion: () => invoke("plugin:app|version"),
        getIdentifier: () => invoke("plugin:app|identifier"),
        getFrameworkVersion: () => invoke("plugin:app|framework_version"),
      }),
    },
  });
})();
