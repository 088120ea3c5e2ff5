// The one place the page touches the window host's page-side interface. The host injects it as
// `window.__WEBVIEW_IPC__` (the framework's name, platform/webview/include/webview/page_names.h)
// before any page script runs; it belongs to the window the page runs in,
// so `listen` registers on the current window ("main").

/** An event as the host hands it to a listener. */
export interface IpcEvent<T = unknown> {
  /** The event's name, e.g. "install-status". */
  event: string;
  /** The id `listen` answered for this listener. */
  id: number;
  /** The JSON value the back end emitted. */
  payload: T;
}

/** The interface the window host injects at document start. */
export interface ZelkIpc {
  /**
   * Invokes command `cmd` with one JSON object of arguments. Resolves with the command's JSON
   * answer, rejects with its failure value (an `AppError` object, a text, or null) as it arrived.
   */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Registers `handler` for `event` on this window; resolves with the listener's id once registered. */
  listen(event: string, handler: (event: IpcEvent) => void): Promise<number>;
  /** Removes the listener `id` of `event`; no handler call for it follows. */
  unlisten(event: string, id: number): void | Promise<void>;
}

declare global {
  interface Window {
    __WEBVIEW_IPC__?: ZelkIpc;
  }
}

/** Removes one listener registered by `listen`. */
export type Unlisten = () => Promise<void>;

function host(): ZelkIpc {
  const api = window.__WEBVIEW_IPC__;
  if (!api) {
    throw new Error("the window's page interface (__WEBVIEW_IPC__) is missing");
  }
  return api;
}

/** Invokes a command; the answer's type is the caller's knowledge of the command. */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return host().invoke(cmd, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/**
 * Registers `handler` for `event` on the current window. Resolves, once the host has confirmed the
 * registration, with the function that removes exactly this listener.
 */
export async function listen<T>(event: string, handler: (event: IpcEvent<T>) => void): Promise<Unlisten> {
  const api = host();
  const id = await api.listen(event, handler as (event: IpcEvent) => void);
  return async () => {
    await api.unlisten(event, id);
  };
}
