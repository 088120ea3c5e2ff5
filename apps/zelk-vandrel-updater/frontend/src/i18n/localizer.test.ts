import { describe, expect, it, vi } from "vitest";
import { createRoot, createSignal } from "solid-js";
import { createLocalizer } from "./localizer";
import { createStringsStore } from "./strings-store";
import { createStringsStoreStack } from "./strings-store-stack";

function localizerFor(dictionaries: Record<string, Record<string, string>>, language = "en", fallbackLanguage?: string) {
  const store = createStringsStore((s) => {
    for (const [lang, dictionary] of Object.entries(dictionaries)) s.addStringsDictionary(dictionary, lang);
  });
  const strings = createStringsStoreStack((stack) => stack.addStore(store));
  return { store, localizer: createLocalizer({ strings, language: () => language, fallbackLanguage }) };
}

describe("Localizer", () => {
  const { localizer } = localizerFor({
    en: {
      version: "App version: {0}",
      pair: "{0} and {1}",
      named: "Hi {name}, {0}",
      formatted: "On {when:short}",
      items: "one item|{#} items",
      three: "none|one|{#} many",
      plain: "Plain",
      install: "VANDREL runtime {0}",
    },
  });

  it.each([
    { name: "positional values", args: ["1.0"], key: "version", text: "App version: 1.0" },
    { name: "several positional values", args: ["a", "b"], key: "pair", text: "a and b" },
    { name: "a single list", args: [["a", "b"]], key: "pair", text: "a and b" },
    { name: "a record by name and index", args: [{ name: "Ada", 0: "welcome" }], key: "named", text: "Hi Ada, welcome" },
    { name: "no values leaves the placeholder out", args: [], key: "install", text: "VANDREL runtime " },
    { name: "a missing value leaves no trace", args: ["a"], key: "pair", text: "a and " },
    { name: "null values leave no trace", args: [null], key: "version", text: "App version: " },
    { name: "a number value", args: [2], key: "version", text: "App version: 2" },
  ])("ts with $name", ({ args, key, text }) => {
    expect(localizer.ts(key, ...args)).toBe(text);
  });

  it("calls a function value with the placeholder's format and key", () => {
    const value = vi.fn((format?: string, key?: number | string) => `${key}/${format}`);
    expect(localizer.ts("formatted", { when: value })).toBe("On when/short");
    expect(value).toHaveBeenCalledWith("short", "when");
    const positional = vi.fn(() => "1.0");
    expect(localizer.ts("version", positional)).toBe("App version: 1.0");
    expect(positional).toHaveBeenCalledWith(undefined, 0);
  });

  it("t answers a text, or the parts when a value is not text", () => {
    expect(localizer.t("plain")).toBe("Plain");
    expect(localizer.t("version", "1.0")).toBe("App version: 1.0");
    const element = document.createElement("b");
    expect(localizer.t("version", [element])).toEqual(["App version: ", element]);
  });

  it("{#} is the count, 0 for t and ts", () => {
    expect(localizer.ts("items")).toBe("one item");
    expect(localizer.tcs("items", 1)).toBe("one item");
    expect(localizer.tcs("items", 0)).toBe("0 items");
    expect(localizer.tcs("items", 2)).toBe("2 items");
    expect(localizer.tc("three", 0)).toBe("none");
    expect(localizer.tc("three", 1)).toBe("one");
    expect(localizer.tc("three", 9)).toBe("9 many");
  });

  it("uses a given plural strategy", () => {
    const store = createStringsStore((s) => s.addStringsDictionary({ k: "a|b|c" }, "en"));
    const strategy = vi.fn(() => 2);
    const l = createLocalizer({ strings: store, language: () => "en", pluralsStrategy: strategy });
    expect(l.tcs("k", 1)).toBe("c");
    expect(strategy).toHaveBeenCalledWith(1, 3);
  });

  it("shows a key without a text in brackets and looks it up again next time", () => {
    const { store, localizer: l } = localizerFor({ en: {} });
    expect(l.ts("later")).toBe("[later]");
    expect(l.t("later")).toBe("[later]");
    expect(l.tc("later", 2)).toBe("[later]");
    expect(l.tcs("later", 2)).toBe("[later]");
    expect(l.templateCache.size).toBe(0);
    store.addStrings([{ lang: "en", key: "later", text: "Now here" }]);
    expect(l.ts("later")).toBe("Now here");
    expect([...l.templateCache.keys()]).toEqual(["en$$later"]);
  });

  it("never takes a missing key from the other language without a fallback language", () => {
    const { localizer: l } = localizerFor({ it: { only: "Solo" }, en: {} });
    expect(l.ts("only")).toBe("[only]");
    const { localizer: withFallback } = localizerFor({ it: { only: "Solo" }, en: {} }, "en", "it");
    expect(withFallback.ts("only")).toBe("Solo");
  });

  it("follows the language and caches per language", () => {
    createRoot((dispose) => {
      const [language, setLanguage] = createSignal("en");
      const store = createStringsStore((s) => s.addStringsDictionary({ k: "Hello" }, "en").addStringsDictionary({ k: "Ciao" }, "it"));
      const l = createLocalizer({ strings: store, language });
      expect(l.ts("k")).toBe("Hello");
      setLanguage("it");
      expect(l.language).toBe("it");
      expect(l.ts("k")).toBe("Ciao");
      expect([...l.templateCache.keys()]).toEqual(["en$$k", "it$$k"]);
      dispose();
    });
  });

  it("makeLocalized hands the date format and the options on", () => {
    const fn = vi.fn((value: number, format: unknown, options?: { style: string }) => `${value}:${String(format)}:${options?.style}`);
    expect(localizer.makeLocalized(fn)(3, { style: "x" })).toBe("3:undefined:x");
    const dated = createLocalizer({ strings: createStringsStore(), language: () => "en", formats: { date: "dd/mm" } });
    expect(dated.makeLocalized(fn)(4)).toBe("4:dd/mm:undefined");
  });
});

describe("string stores", () => {
  it("looks up by language, and the fallback language when none is named", () => {
    const store = createStringsStore((s) =>
      s.setFallbackLanguage("it").addStringsDictionary({ k: "Ciao" }, "it").addStringsDictionary({ k: "Hello" }, "en"),
    );
    expect(store.getString("k", "en")).toBe("Hello");
    expect(store.getString("k")).toBe("Ciao");
    expect(store.getString("k", null)).toBe("Ciao");
    expect(store.getString("k", "")).toBeUndefined();
    expect(store.getString("k", "de")).toBeUndefined();
    expect(store.getString("missing", "en")).toBeUndefined();
  });

  it("addStrings fills the entry's language or the default one, and merges dictionaries", () => {
    const store = createStringsStore()
      .addStrings([{ lang: "en", key: "a", text: "A" }, { key: "b", text: "B" }])
      .addStrings([{ key: "c", text: "C" }], "it");
    expect(store.getString("a", "en")).toBe("A");
    expect(store.getString("b", "")).toBe("B");
    expect(store.getString("c", "it")).toBe("C");
    store.addStringsDictionary({ a: "A2", d: "D" }, "en");
    expect([store.getString("a", "en"), store.getString("d", "en")]).toEqual(["A2", "D"]);
    store.updateStrings([{ key: "e", text: "E" }], "en");
    expect(store.getString("e", "en")).toBe("E");
    expect(store.build()).toBe(store);
  });

  it("a stack asks the newest store first and pops from an id on", () => {
    const older = createStringsStore((s) => s.addStringsDictionary({ k: "old", o: "only old" }, "en"));
    const newer = createStringsStore((s) => s.addStringsDictionary({ k: "new" }, "en"));
    const stack = createStringsStoreStack();
    expect(stack.pushStore(older)).toBe(1);
    expect(stack.pushStore(newer)).toBe(2);
    expect(stack.getString("k", "en")).toBe("new");
    expect(stack.getString("o", "en")).toBe("only old");
    expect(stack.getString("none", "en")).toBeNull();
    stack.popStores(2);
    expect(stack.getString("k", "en")).toBe("old");
    expect(stack.addStore(newer)).toBe(stack);
    expect(stack.getString("k", "en")).toBe("new");
    stack.popStores(1);
    expect(stack.getString("k", "en")).toBeNull();
  });
});
