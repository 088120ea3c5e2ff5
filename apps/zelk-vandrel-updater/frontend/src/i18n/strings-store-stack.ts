// Several string stores asked in turn, newest first, so a later source can override texts.

import type { StringsSource } from "./strings-store";

export interface StringsStoreStack extends StringsSource {
  /** The first text any store holds, asking the newest first; null when none has it. */
  getString(key: string, lang?: string | null): string | null;
  /** Puts `store` first and answers its id (1, 2, ...). */
  pushStore(store: StringsSource): number;
  addStore(store: StringsSource): StringsStoreStack;
  /** Removes the stores pushed with `id` and after it. */
  popStores(id: number): void;
  build(): StringsStoreStack;
}

/** Makes an empty stack, hands it to `configure`, and answers it. */
export function createStringsStoreStack(configure?: (stack: StringsStoreStack) => unknown): StringsStoreStack {
  const entries: Array<{ id: number; store: StringsSource }> = [];
  let lastId = 0;

  const stack: StringsStoreStack = {
    getString(key, lang) {
      for (const { store } of entries) {
        const text = store.getString(key, lang);
        if (text != null) return text;
      }
      return null;
    },
    pushStore(store) {
      const id = ++lastId;
      entries.unshift({ id, store });
      return id;
    },
    addStore(store) {
      stack.pushStore(store);
      return stack;
    },
    popStores(id) {
      while (entries.length > 0 && entries[0]!.id >= id) entries.shift();
    },
    build() {
      return stack;
    },
  };
  configure?.(stack);
  return stack;
}
