// Wrappers for machine tests: every call stays pending until the test answers it, and the
// installation calls keep their status callback and file name.

import type { StatusCallback } from "../api";
import type { FlowWrappers } from "./flow-context";

export type WrapperName = keyof FlowWrappers;

export interface PendingCall {
  name: WrapperName;
  resolve(value: unknown): void;
  reject(failure: unknown): void;
  onStatus?: StatusCallback;
  binName?: string;
}

export class FakeWrappers {
  readonly calls: PendingCall[] = [];

  private call(name: WrapperName, onStatus?: StatusCallback, binName?: string): Promise<never> {
    return new Promise((resolve, reject) => {
      this.calls.push({ name, resolve, reject, onStatus, binName });
    });
  }

  /** The `index`-th call of `name` (the latest when not given). */
  callOf(name: WrapperName, index?: number): PendingCall {
    const of = this.calls.filter((c) => c.name === name);
    const found = index === undefined ? of.at(-1) : of[index];
    if (!found) {
      throw new Error(`no call of ${name}${index === undefined ? "" : ` #${index}`}`);
    }
    return found;
  }

  names(): WrapperName[] {
    return this.calls.map((c) => c.name);
  }

  readonly wrappers: FlowWrappers = {
    hasZelkDrivers: () => this.call("hasZelkDrivers"),
    installZelkDrivers: () => this.call("installZelkDrivers"),
    getAppMetadata: () => this.call("getAppMetadata"),
    enterBootMode: () => this.call("enterBootMode"),
    findZelk: () => this.call("findZelk"),
    getZelkVersion: () => this.call("getZelkVersion"),
    findZelkInBootMode: () => this.call("findZelkInBootMode"),
    flashSetup: (onStatus, binName) => this.call("flashSetup", onStatus, binName),
    flashVandrelRuntime: (onStatus, binName) => this.call("flashVandrelRuntime", onStatus, binName),
  };
}

/** Lets pending promise reactions (and the machine's handling of them) run. */
export function settle(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
