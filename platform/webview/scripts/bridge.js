// Page side of the framework: the invoke channel to the application and the events from it.
// The host injects it at document start into the top frame of the application's own pages and
// fills in the @...@ names and values first (they are defined once, in the host).
//
// The per-run key never leaves this closure: the message is posted with references taken here,
// before any script of the page runs, so a page that wraps JSON.stringify or postMessage later
// sees only the call's own body.
(() => {
  "use strict";
  if (window.top !== window || `${location.protocol}//${location.host}` !== "@ORIGIN@") return;
  if (Object.prototype.hasOwnProperty.call(window, "@HOST_API@")) return;

  const KEY = "@INVOKE_KEY@";
  const LABEL = "@WINDOW_LABEL@";
  const MESSAGE_LIMIT = @MESSAGE_LIMIT@;

  const apply = Reflect.apply;
  const channel = window.webkit.messageHandlers["@MESSAGE_HANDLER@"];
  const postMessage = channel.postMessage;
  const post = (text) => apply(postMessage, channel, [text]);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const charCodeAt = String.prototype.charCodeAt;
  const regexTest = RegExp.prototype.test;
  const fromCharCode = String.fromCharCode;
  const encodeBase64 = window.btoa;
  const subarray = Uint8Array.prototype.subarray;
  // JSON.stringify writes a lone surrogate as a \uD800-\uDFFF escape (and a paired one as itself),
  // which no strict JSON reader accepts.
  const LONE_SURROGATE = /(?:^|[^\\])(?:\\\\)*\\u[dD][89a-fA-F]/;

  // This document's own token: answers and events for an earlier document carry another one.
  const DOC = (() => {
    const bytes = crypto.getRandomValues(new Uint8Array(16));
    let text = "";
    for (const b of bytes) text += (b < 16 ? "0" : "") + b.toString(16);
    return text;
  })();

  const pending = new Map();
  let nextCallId = 1;
  // event id -> { event, target, handler }; target null listens to every emission.
  const listeners = new Map();
  let nextEventId = 1;

  function utf8Length(text) {
    let bytes = 0;
    for (let i = 0; i < text.length; ++i) {
      const unit = apply(charCodeAt, text, [i]);
      if (unit < 0x80) bytes += 1;
      else if (unit < 0x800) bytes += 2;
      else if (unit >= 0xd800 && unit < 0xdc00) {
        bytes += 4;
        ++i;
      } else bytes += 3;
    }
    return bytes;
  }

  function toBase64(bytes) {
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += apply(fromCharCode, null, apply(subarray, bytes, [i, i + 0x8000]));
    }
    return apply(encodeBase64, window, [binary]);
  }

  // Calls `cmd` with one argument object (or raw bytes); resolves or rejects with the JSON value
  // the application answers.
  function invoke(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      const id = nextCallId++;
      const body = { cmd: `${cmd}` };
      let text;
      try {
        if (args instanceof ArrayBuffer) {
          body.bytes = toBase64(new Uint8Array(args));
        } else if (ArrayBuffer.isView(args)) {
          body.bytes = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
        } else {
          body.args = args === undefined || args === null ? {} : args;
        }
        text = apply(stringify, JSON, [body]);
      } catch (error) {
        reject(`invalid args for command ${cmd}: ${error}`);
        return;
      }
      // Refused here rather than sent: the web engine alone holds several copies of a message
      // while it delivers it.
      if (text.length > MESSAGE_LIMIT || (text.length * 3 > MESSAGE_LIMIT && utf8Length(text) > MESSAGE_LIMIT)) {
        reject(`call of ${cmd} refused: its message is over the limit of ${MESSAGE_LIMIT} bytes`);
        return;
      }
      if (apply(regexTest, LONE_SURROGATE, [text])) {
        reject(`call of ${cmd} refused: a text in its arguments holds a lone surrogate`);
        return;
      }
      pending.set(id, { resolve, reject });
      post(`${KEY} ${DOC} ${id} ${text}`);
    });
  }

  // Each key or button the operator presses in the page (never a script's synthetic event):
  // the host lets one such event hand at most one address to the browser. Registered before any
  // script of the page, so the page's own listeners cannot keep it from being seen.
  const noteInput = (event) => {
    if (event.isTrusted) post(`${KEY} ${DOC} 0 `);
  };
  for (const type of ["pointerdown", "mousedown", "keydown", "touchstart"]) {
    window.addEventListener(type, noteInput, { capture: true, passive: true });
  }

  const ipc = Object.freeze({
    // Called by the host with the answer of call `id`, `text` being its JSON value.
    settle(doc, id, ok, text) {
      if (doc !== DOC) return;
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      let value;
      try {
        value = apply(parse, JSON, [text]);
      } catch (error) {
        call.reject(`invalid answer: ${error}`);
        return;
      }
      (ok ? call.resolve : call.reject)(value);
    },
    // Called by the host for an emitted event; `doc` is empty for an emission to every page,
    // `targetLabel` null for an emission to every window.
    event(doc, name, text, targetLabel) {
      if (doc !== "" && doc !== DOC) return;
      let payload;
      try {
        payload = apply(parse, JSON, [text]);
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
  Object.defineProperty(window, "@HOST_API@", { value: ipc });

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
  Object.defineProperty(window, "@PAGE_API@", {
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
