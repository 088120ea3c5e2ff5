// What the screens use to get their texts: a key, the current language and values in, a text out.

import type { Accessor } from "solid-js";
import { defaultPluralsStrategy, type PluralsStrategy } from "./plurals";
import type { StringsSource } from "./strings-store";
import { parseTemplate, type ParsedTemplate, type TemplateForm } from "./template";

export interface Formats {
  date: unknown;
}

/** A value that fills a placeholder: called with the placeholder's format and key when a function. */
export type PlaceholderValue = unknown;

export interface LocalizerOptions {
  strings: StringsSource;
  language: Accessor<string>;
  pluralsStrategy?: PluralsStrategy;
  /** Asked when the current language lacks a key; "" names no real dictionary. */
  fallbackLanguage?: string;
  formats?: Formats;
}

export interface Localizer {
  readonly store: StringsSource;
  /** The current language code; reading it follows its changes. */
  readonly language: string;
  readonly pluralsStrategy: PluralsStrategy | undefined;
  readonly fallbackLanguage: string;
  readonly formats: Formats;
  /** Parsed templates by language code, "$$" and key. */
  readonly templateCache: Map<string, ParsedTemplate>;
  /** The key's first form filled in: a text when every part is text, else the list of parts. */
  t(key: string, ...values: PlaceholderValue[]): string | unknown[];
  /** The key's first form filled in, as one text. */
  ts(key: string, ...values: PlaceholderValue[]): string;
  /** Like `t`, the form chosen by `count`, which also fills "{#}". */
  tc(key: string, count: number, ...values: PlaceholderValue[]): string | unknown[];
  /** Like `ts`, the form chosen by `count`. */
  tcs(key: string, count: number, ...values: PlaceholderValue[]): string;
  /** Wraps a formatting function so it gets the `date` format with the value and options. */
  makeLocalized<V, O, R>(fn: (value: V, format: unknown, options?: O) => R): (value: V, options?: O) => R;
}

type Values = unknown[] | Record<string | number, unknown>;

// One object (a list included) given alone supplies the values by its members; otherwise the
// arguments themselves are the list, so "{0}" is the first value.
function valuesOf(args: unknown[]): Values | undefined {
  if (args.length === 0) return undefined;
  const [only] = args;
  if (args.length === 1 && typeof only === "object" && only !== null) return only as Values;
  return args;
}

function fill(form: TemplateForm, values: Values | undefined, count: number): unknown[] {
  const filled: unknown[] = [];
  for (const part of form) {
    if (typeof part === "string") {
      filled.push(part);
      continue;
    }
    let value: unknown;
    if (part.key === "#") {
      value = String(count);
    } else if (values !== undefined) {
      value = (values as Record<string | number, unknown>)[part.key];
      if (typeof value === "function") value = (value as (f?: string, k?: number | string) => unknown)(part.format, part.key);
    }
    if (value !== undefined && value !== null) filled.push(value);
  }
  return filled;
}

function asResult(parts: unknown[]): string | unknown[] {
  return parts.every((p) => typeof p === "string") ? parts.join("") : parts;
}

function asText(parts: unknown[]): string {
  return parts.map((p) => String(p)).join("");
}

export function createLocalizer(options: LocalizerOptions): Localizer {
  const strings = options.strings;
  const fallbackLanguage = options.fallbackLanguage ?? "";
  const formats = options.formats ?? { date: null };
  const pluralsStrategy = options.pluralsStrategy;
  const templateCache = new Map<string, ParsedTemplate>();

  const templateOf = (key: string): ParsedTemplate | undefined => {
    const language = options.language();
    const cacheKey = `${language}$$${key}`;
    const cached = templateCache.get(cacheKey);
    if (cached) return cached;
    const text = strings.getString(key, language) ?? strings.getString(key, fallbackLanguage);
    if (text == null) return undefined;
    const parsed = parseTemplate(text);
    templateCache.set(cacheKey, parsed);
    return parsed;
  };

  // The parts of the chosen form, or undefined for a key without a text.
  const partsOf = (key: string, count: number | undefined, args: unknown[]): unknown[] | undefined => {
    const template = templateOf(key);
    if (!template) return undefined;
    const index = count === undefined ? 0 : (pluralsStrategy ?? defaultPluralsStrategy)(count, template.length);
    return fill(template[index] ?? [], valuesOf(args), count ?? 0);
  };

  const missing = (key: string) => `[${key}]`;

  return {
    store: strings,
    get language() {
      return options.language();
    },
    pluralsStrategy,
    fallbackLanguage,
    formats,
    templateCache,
    t(key, ...values) {
      const parts = partsOf(key, undefined, values);
      return parts ? asResult(parts) : missing(key);
    },
    ts(key, ...values) {
      const parts = partsOf(key, undefined, values);
      return parts ? asText(parts) : missing(key);
    },
    tc(key, count, ...values) {
      const parts = partsOf(key, count, values);
      return parts ? asResult(parts) : missing(key);
    },
    tcs(key, count, ...values) {
      const parts = partsOf(key, count, values);
      return parts ? asText(parts) : missing(key);
    },
    makeLocalized(fn) {
      return (value, opts) => fn(value, formats.date ?? undefined, opts);
    },
  };
}
