import { describe, expect, it } from "vitest";
import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { buildAppStrings } from "./app-strings";
import { I18nProvider, useLocalizer } from "./i18n-provider";
import { createStringsStoreStack } from "./strings-store-stack";

function Version(props: { version: string }) {
  const localizer = useLocalizer();
  return <span>{localizer.ts("appShellAppVersion", props.version)}</span>;
}

describe("I18nProvider", () => {
  it("gives its children a Localizer that follows the language prop", () => {
    const strings = createStringsStoreStack((stack) => stack.addStore(buildAppStrings()));
    const [language, setLanguage] = createSignal("en");
    const root = document.createElement("div");
    const dispose = render(
      () => (
        <I18nProvider strings={strings} language={language()}>
          <Version version="1.0" />
        </I18nProvider>
      ),
      root,
    );
    expect(root.textContent).toBe("App version: 1.0");
    setLanguage("it");
    expect(root.textContent).toBe("Versione app: 1.0");
    dispose();
  });

  it.each([
    { prop: "strings", props: { strings: null, language: "en" } },
    { prop: "language", props: { strings: buildAppStrings(), language: undefined } },
  ])("refuses a null $prop", ({ prop, props }) => {
    const root = document.createElement("div");
    expect(() =>
      render(() => <I18nProvider {...(props as unknown as { strings: never; language: string })} />, root),
    ).toThrow(`Component prop cannot be null: "${prop}".`);
  });

  it("useLocalizer outside a provider fails clearly", () => {
    const root = document.createElement("div");
    expect(() => render(() => <Version version="1" />, root)).toThrow(/I18nProvider/);
  });
});
