import { createSignal, Show, type JSX } from "solid-js";
import { getApplicationLanguage, getApplicationVersion } from "../api";
import { appTheme } from "../theme/app-theme";
import { buildAppStrings, createStringsStoreStack, I18nProvider, type Language } from "../i18n";
import { defaultTheme } from "./kit/default-theme";
import { Theme } from "./kit/theme";
import { UpdaterApp } from "./updater-app";

interface StartAnswers {
  language: Language;
  version: string;
}

/** The page: nothing until the language and then the version are known, then the updater. */
export function AppRoot(): JSX.Element {
  const strings = createStringsStoreStack((stack) => stack.addStore(buildAppStrings()));
  const [start, setStart] = createSignal<StartAnswers>();
  // Both wrappers answer a default instead of failing, so the page always starts.
  void (async () => {
    const language = await getApplicationLanguage();
    const version = await getApplicationVersion();
    setStart({ language, version });
  })();
  return (
    <Show when={start()}>
      {(answers) => (
        <Theme base={[defaultTheme, appTheme]}>
          <I18nProvider strings={strings} language={answers().language}>
            <UpdaterApp version={answers().version} />
          </I18nProvider>
        </Theme>
      )}
    </Show>
  );
}
