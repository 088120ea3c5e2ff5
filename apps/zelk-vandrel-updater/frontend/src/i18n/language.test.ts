import { describe, expect, it } from "vitest";
import { languageFromLocale } from "./language";

describe("languageFromLocale", () => {
  it.each([
    ["it-IT", "it"],
    ["it", "it"],
    ["it-CH", "it"],
    ["en-US", "en"],
    ["de-DE", "en"],
    ["", "en"],
    ["IT-it", "en"],
    ["It", "en"],
    [null, "en"],
    [undefined, "en"],
  ])("%j gives %s", (locale, language) => {
    expect(languageFromLocale(locale)).toBe(language);
  });
});
