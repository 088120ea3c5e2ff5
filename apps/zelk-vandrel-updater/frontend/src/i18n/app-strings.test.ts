import { describe, expect, it } from "vitest";
import { buildAppStrings } from "./app-strings";
import { en } from "./dictionaries/en";
import { it as itDictionary } from "./dictionaries/it";
import { createLocalizer } from "./localizer";
import { createStringsStoreStack } from "./strings-store-stack";
import { parseTemplate } from "./template";

function appLocalizer(language: string) {
  const strings = createStringsStoreStack((stack) => stack.addStore(buildAppStrings()));
  return createLocalizer({ strings, language: () => language });
}

describe("dictionaries", () => {
  it("hold the same keys in the same order", () => {
    expect(Object.keys(itDictionary)).toEqual(Object.keys(en));
    expect(Object.keys(en)).toHaveLength(48);
    expect(Object.keys(en).slice(0, 3)).toEqual(["globalNext", "globalDone", "globalConfirm"]);
    expect(Object.keys(en).slice(44)).toEqual([
      "zelkResetSubtitle",
      "zelkConfigurationErrorTitle",
      "zelkConfigurationStepError",
      "zelkConnectedActionResetLabel",
    ]);
  });

  it.each([
    ["en", en],
    ["it", itDictionary],
  ] as const)("%s texts have one form, no outer blanks, and {0} only in the five keys", (_, dictionary) => {
    const withPlaceholder: string[] = [];
    for (const [key, text] of Object.entries(dictionary)) {
      expect(text, key).toBe(text.trim());
      expect(parseTemplate(text), key).toHaveLength(1);
      if (text.includes("{")) {
        expect(text.match(/\{[^}]*\}/g), key).toEqual(["{0}"]);
        withPlaceholder.push(key);
      }
    }
    expect(withPlaceholder).toEqual([
      "appShellCopyrightText",
      "appShellAppVersion",
      "appShellFirmwareVersion",
      "appShellDialogLicencesSubtitle",
      "zelkVandrelDeviceVersionInstallTitle",
    ]);
  });

  it("the rights notices follow their pattern", () => {
    expect(en.appShellCopyrightText).toMatch(/^© \{0\} \S.* - All rights reserved$/);
    expect(itDictionary.appShellCopyrightText).toMatch(/^© \{0\} \S.* - Tutti i diritti riservati$/);
    expect(en.appShellCopyrightText.startsWith(`${en.appShellDialogLicencesSubtitle} - `)).toBe(true);
    expect(itDictionary.appShellDialogLicencesSubtitle).toBe(en.appShellDialogLicencesSubtitle);
    expect(en.appShellDialogLicencesText.match(/<p>/g)).toHaveLength(3);
    expect(itDictionary.appShellDialogLicencesText.match(/<p>/g)).toHaveLength(3);
  });
});

describe("application texts", () => {
  it("fill the version in either language", () => {
    expect(appLocalizer("en").ts("appShellAppVersion", "1.0")).toBe("App version: 1.0");
    expect(appLocalizer("it").ts("appShellAppVersion", "1.0")).toBe("Versione app: 1.0");
  });

  it("keep the text up to a placeholder without a value", () => {
    expect(appLocalizer("en").ts("zelkVandrelDeviceVersionInstallTitle")).toBe("VANDREL runtime ");
  });

  it("show an unknown key in brackets in both languages", () => {
    expect(appLocalizer("en").ts("noSuchKey")).toBe("[noSuchKey]");
    expect(appLocalizer("it").ts("noSuchKey")).toBe("[noSuchKey]");
  });

  it("the store falls back to Italian only for lookups naming no language", () => {
    const store = buildAppStrings();
    expect(store.getString("globalRetry")).toBe("Riprova");
    expect(store.getString("globalRetry", "en")).toBe("Try again");
  });

  it("keep the texts as written", () => {
    const l = appLocalizer("it");
    expect(l.ts("splashActionStart")).toBe("Inzia");
    expect(l.ts("zelkBootModeManualTitle")).toBe("Non siamo riusciti a comunicare con l’ZELK VANDREL");
    expect(appLocalizer("en").ts("zelkBootModeManualTitle")).toBe("We couldn’t communicate with the ZELK VANDREL");
  });
});
