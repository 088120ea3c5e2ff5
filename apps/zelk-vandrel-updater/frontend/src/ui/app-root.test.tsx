import { afterEach, describe, expect, it, vi } from "vitest";
import { render } from "solid-js/web";
import { FakeIpc } from "../api/fake-ipc";
import { AppRoot } from "./app-root";

// The page root against the window host's interface, with commands answered by the test.

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  dispose = undefined;
  delete window.__WEBVIEW_IPC__;
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function start(ipc: FakeIpc) {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  ipc.install();
  const root = document.createElement("div");
  // Clicks are delegated to the document, so the page must be in it.
  document.body.append(root);
  dispose = render(() => <AppRoot />, root);
  return root;
}

describe("page root", () => {
  it("shows nothing until the language and then the version have answered", async () => {
    const language = deferred<unknown>();
    const version = deferred<unknown>();
    const ipc = new FakeIpc()
      .on("get_application_language", () => language.promise)
      .on("get_application_version", () => version.promise)
      .on("has_zelk_drivers", () => new Promise(() => undefined));
    const root = start(ipc);
    await settle();
    expect(root.innerHTML).toBe("");
    expect(ipc.commands()).toEqual(["get_application_language"]);

    language.resolve("it-IT");
    await settle();
    expect(ipc.commands()).toEqual(["get_application_language", "get_application_version"]);
    expect(root.innerHTML).toBe("");

    version.resolve("1.0");
    await settle();
    // The machine starts with the shell: its driver check is the next command.
    expect(ipc.commands()).toEqual(["get_application_language", "get_application_version", "has_zelk_drivers"]);
    expect(root.querySelector("h1")?.textContent).toBe("Aggiornamento firmware di ZELK VANDREL");
    expect(root.querySelector("footer")?.textContent).toContain("Versione app: 1.0");
  });

  it("starts in English with a dash for the version when both commands fail", async () => {
    const ipc = new FakeIpc()
      .on("get_application_language", () => Promise.reject(null))
      .on("get_application_version", () => Promise.reject("Command get_application_version not found"))
      .on("has_zelk_drivers", () => Promise.resolve(true));
    const root = start(ipc);
    await settle();
    await settle();
    expect(root.querySelector("h1")?.textContent).toBe("ZELK VANDREL firmware update");
    expect(root.querySelector("footer")?.textContent).toContain("App version: -");
    // The driver check answered true: the start button waits for the operator.
    const button = root.querySelector('[data-part="action-band"] button');
    expect(button?.textContent).toBe("Start");
  });

  it("moves through the flow on the operator's buttons", async () => {
    const ipc = new FakeIpc()
      .on("get_application_language", () => Promise.resolve("en-GB"))
      .on("get_application_version", () => Promise.resolve("1.0"))
      .on("has_zelk_drivers", () => Promise.resolve(false))
      .on("install_zelk_drivers", () => new Promise(() => undefined));
    const root = start(ipc);
    await settle();
    await settle();
    const button = root.querySelector<HTMLButtonElement>('[data-part="action-band"] button');
    expect(button?.textContent).toBe("Install drivers");
    expect(root.querySelector("h2")?.textContent).toContain("you must install the required drivers");
    button?.click();
    await settle();
    expect(ipc.commands()).toContain("install_zelk_drivers");
    expect(root.querySelector('[data-part="action-spinner"]')).not.toBeNull();
  });
});
