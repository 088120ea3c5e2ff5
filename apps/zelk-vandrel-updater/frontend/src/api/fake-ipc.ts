// A stand-in for the window host's page interface, for tests: commands are answered by handlers
// the test sets, events are emitted by the test, and every call is recorded.

import type { IpcEvent, ZelkIpc } from "./bridge";

export type CommandHandler = (args: Record<string, unknown>) => Promise<unknown>;

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
  /** `Date.now()` when the page invoked it (fake timers move it). */
  at: number;
}

export interface ListenerLogEntry {
  op: "listen" | "unlisten";
  event: string;
  id: number;
  at: number;
}

export class FakeIpc implements ZelkIpc {
  readonly calls: RecordedCall[] = [];
  readonly listenerLog: ListenerLogEntry[] = [];
  /** Every invoke, listen and unlisten in the order they happened, e.g. "invoke find_zelk". */
  readonly journal: string[] = [];
  private readonly handlers = new Map<string, CommandHandler>();
  private readonly listeners = new Map<number, { event: string; handler: (e: IpcEvent) => void }>();
  private nextId = 1;

  /** Answers `cmd` with `handler` from now on. */
  on(cmd: string, handler: CommandHandler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args, at: Date.now() });
    this.journal.push(`invoke ${cmd}`);
    const handler = this.handlers.get(cmd);
    if (!handler) {
      return Promise.reject(`Command ${cmd} not found`);
    }
    return handler(args);
  }

  listen(event: string, handler: (e: IpcEvent) => void): Promise<number> {
    const id = this.nextId++;
    this.listeners.set(id, { event, handler });
    this.listenerLog.push({ op: "listen", event, id, at: Date.now() });
    this.journal.push(`listen ${event} #${id}`);
    return Promise.resolve(id);
  }

  unlisten(event: string, id: number): void {
    this.listeners.delete(id);
    this.listenerLog.push({ op: "unlisten", event, id, at: Date.now() });
    this.journal.push(`unlisten ${event} #${id}`);
  }

  /** Sends `payload` as `event` to every listener registered for it. */
  emit(event: string, payload: unknown): void {
    for (const [id, entry] of [...this.listeners]) {
      if (entry.event === event) {
        entry.handler({ event, id, payload });
      }
    }
  }

  listenerCount(event: string): number {
    return [...this.listeners.values()].filter((l) => l.event === event).length;
  }

  commands(): string[] {
    return this.calls.map((c) => c.cmd);
  }

  /** Makes this the page's interface for the current test. */
  install(): this {
    window.__WEBVIEW_IPC__ = this;
    return this;
  }
}

/** A promise settled after `ms` of (fake) time. */
export function answerAfter(ms: number, value: unknown): Promise<unknown> {
  return new Promise((resolve) => setTimeout(() => resolve(value), ms));
}

export function failAfter(ms: number, failure: unknown): Promise<unknown> {
  return new Promise((_, reject) => setTimeout(() => reject(failure), ms));
}
