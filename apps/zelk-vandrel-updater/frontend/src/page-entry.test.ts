import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";

// The document the window loads: the shell renders into an empty body, and the document's
// language stays "en" whatever language the texts are shown in.
describe("page entry", () => {
  const html = readFileSync(resolve(__dirname, "../index.html"), "utf8");
  const doc = new DOMParser().parseFromString(html, "text/html");

  it("declares the document exactly as the window expects", () => {
    expect(html.startsWith("<!doctype html>")).toBe(true);
    expect(doc.documentElement.getAttribute("lang")).toBe("en");
    expect(doc.querySelector("meta[charset]")?.getAttribute("charset")).toBe("utf-8");
    expect(doc.querySelector('meta[name="viewport"]')?.getAttribute("content")).toBe(
      "width=device-width, initial-scale=1",
    );
    expect(doc.querySelector('meta[name="theme-color"]')?.getAttribute("content")).toBe("#000000");
    expect(doc.title).toBe("ZELK VANDREL Updater");
  });

  it("has an empty body with the id the script renders into", () => {
    expect(doc.body.id).toBe("root");
    expect(doc.body.children.length).toBe(0);
    expect(doc.body.textContent?.trim()).toBe("");
    expect(doc.head.querySelector('script[type="module"]')).not.toBeNull();
  });
});
