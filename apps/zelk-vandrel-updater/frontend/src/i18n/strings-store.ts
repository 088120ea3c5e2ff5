// The page's texts by language, in a reactive store so that whatever shows a text follows it.

import { batch } from "solid-js";
import { createStore } from "solid-js/store";

/** Texts by key for one language. */
export type Dictionary = Record<string, string>;

export interface StringEntry {
  /** The entry's language; the default language of the call when absent. */
  lang?: string;
  key: string;
  text: string;
}

/** Anything a `Localizer` can ask for a text. */
export interface StringsSource {
  getString(key: string, lang?: string | null): string | null | undefined;
}

export interface StringsStore extends StringsSource {
  /** The text under `key` in `lang`, or in the fallback language when `lang` is absent or null. */
  getString(key: string, lang?: string | null): string | undefined;
  setFallbackLanguage(lang: string): StringsStore;
  addStrings(entries: StringEntry[], defaultLang?: string): StringsStore;
  addStringsDictionary(dictionary: Dictionary, lang: string): StringsStore;
  updateStrings(entries: StringEntry[], lang?: string): void;
  build(): StringsStore;
}

interface StoreState {
  dictionaries: Record<string, Dictionary>;
  fallbackLanguage: string;
}

/** Makes an empty store, hands it to `configure`, and answers it. */
export function createStringsStore(configure?: (store: StringsStore) => unknown): StringsStore {
  const [state, setState] = createStore<StoreState>({ dictionaries: {}, fallbackLanguage: "" });

  const ensure = (lang: string) => {
    if (!(lang in state.dictionaries)) setState("dictionaries", lang, {});
  };
  const addEntries = (entries: StringEntry[], defaultLang = "") => {
    for (const entry of entries) {
      const lang = entry.lang ?? defaultLang;
      batch(() => {
        ensure(lang);
        setState("dictionaries", lang, entry.key, entry.text);
      });
    }
  };

  const store: StringsStore = {
    getString(key, lang) {
      const dictionary = state.dictionaries[lang ?? state.fallbackLanguage];
      return dictionary === undefined ? undefined : dictionary[key];
    },
    setFallbackLanguage(lang) {
      setState("fallbackLanguage", lang);
      return store;
    },
    addStrings(entries, defaultLang = "") {
      addEntries(entries, defaultLang);
      return store;
    },
    addStringsDictionary(dictionary, lang) {
      batch(() => {
        ensure(lang);
        setState("dictionaries", lang, { ...dictionary });
      });
      return store;
    },
    updateStrings(entries, lang = "") {
      addEntries(entries, lang);
    },
    build() {
      return store;
    },
  };
  configure?.(store);
  return store;
}
