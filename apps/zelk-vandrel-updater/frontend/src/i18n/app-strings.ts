// The application's text store: both dictionaries, Italian first.

import { en } from "./dictionaries/en";
import { it } from "./dictionaries/it";
import { createStringsStore, type StringsStore } from "./strings-store";

export function buildAppStrings(): StringsStore {
  return createStringsStore((store) =>
    store.setFallbackLanguage("it").addStringsDictionary(it, "it").addStringsDictionary(en, "en"),
  );
}
