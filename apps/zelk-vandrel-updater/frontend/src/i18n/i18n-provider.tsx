// Hands the components below it one Localizer whose language follows the `language` prop.

import { createContext, useContext, type JSX } from "solid-js";
import { createLocalizer, type Formats, type Localizer } from "./localizer";
import type { PluralsStrategy } from "./plurals";
import type { StringsSource } from "./strings-store";

export interface I18nProviderProps {
  strings: StringsSource;
  language: string;
  pluralsStrategy?: PluralsStrategy;
  fallbackLanguage?: string;
  formats?: Formats;
  children?: JSX.Element;
}

const LocalizerContext = createContext<Localizer>();

function required<K extends "strings" | "language">(props: I18nProviderProps, name: K): void {
  if (props[name] === null || props[name] === undefined) {
    throw new Error(`Component prop cannot be null: "${name}".`);
  }
}

export function I18nProvider(props: I18nProviderProps): JSX.Element {
  required(props, "strings");
  required(props, "language");
  const localizer = createLocalizer({
    strings: props.strings,
    language: () => props.language,
    pluralsStrategy: props.pluralsStrategy,
    fallbackLanguage: props.fallbackLanguage ?? "",
    formats: props.formats ?? { date: null },
  });
  return <LocalizerContext.Provider value={localizer}>{props.children}</LocalizerContext.Provider>;
}

/** The Localizer of the nearest I18nProvider above the calling component. */
export function useLocalizer(): Localizer {
  const localizer = useContext(LocalizerContext);
  if (!localizer) {
    throw new Error("useLocalizer must be called below an I18nProvider");
  }
  return localizer;
}
