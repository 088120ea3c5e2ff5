import { createContext, createMemo, useContext, type JSX } from "solid-js";

// A theme is a record of sections keyed by component; a section maps keys to class lists or to
// nested records of them.
export type ThemeValue = string | { readonly [key: string]: ThemeValue };
export type ThemeSection = { readonly [key: string]: ThemeValue };
export type ThemeRecord = { readonly [section: string]: ThemeSection };

const ThemeContext = createContext<() => ThemeRecord | undefined>(() => undefined);

/** Merges themes section by section: a later theme's section replaces the earlier one whole. */
export function mergeThemes(themes: ThemeRecord | readonly ThemeRecord[]): ThemeRecord {
  const list: readonly ThemeRecord[] = Array.isArray(themes) ? themes : [themes as ThemeRecord];
  return Object.assign({}, ...list) as ThemeRecord;
}

/** The theme a `Theme` hands down, from its props and the enclosing theme. */
export function resolveTheme(
  enclosing: ThemeRecord | undefined,
  base: ThemeRecord | readonly ThemeRecord[] | undefined,
  section: string | undefined,
  merge: Record<string, ThemeValue> | undefined,
): ThemeRecord {
  const start = base !== undefined ? mergeThemes(base) : enclosing;
  if (start === undefined) {
    if (section !== undefined) {
      throw new Error("The `section` property cannot be used on a top-level `Theme`: it has no theme to update.");
    }
    return (merge ?? {}) as ThemeRecord;
  }
  if (section !== undefined) {
    return { ...start, [section]: { ...start[section], ...merge } };
  }
  const result: Record<string, ThemeSection> = { ...start };
  for (const [key, values] of Object.entries(merge ?? {})) {
    result[key] = { ...start[key], ...(values as ThemeSection) };
  }
  return result;
}

export interface ThemeProps {
  base?: ThemeRecord | readonly ThemeRecord[];
  section?: string;
  merge?: Record<string, ThemeValue>;
  children?: JSX.Element;
}

export function Theme(props: ThemeProps): JSX.Element {
  const enclosing = useContext(ThemeContext);
  const theme = createMemo(() => resolveTheme(enclosing(), props.base, props.section, props.merge));
  return <ThemeContext.Provider value={theme}>{props.children}</ThemeContext.Provider>;
}

export type ThemeReader = (key: string) => ThemeValue | undefined;

/**
 * Reads a component's section: a key comes from the component's own overrides, else from the
 * section, else from the theme's "base" section.
 */
export function useThemeSection(
  section: string | ThemeSection,
  overrides?: () => ThemeSection | undefined,
): ThemeReader {
  if (typeof section !== "string" && overrides !== undefined) {
    throw new TypeError("Argument 1, `section`, should be a string.");
  }
  const theme = useContext(ThemeContext);
  const own = typeof section === "string" ? overrides : () => section;
  const name = typeof section === "string" ? section : undefined;
  return (key) => {
    const current = theme();
    return own?.()?.[key] ?? (name !== undefined ? current?.[name]?.[key] : undefined) ?? current?.["base"]?.[key];
  };
}

/** The class list at `path` inside a theme value; empty when any step is missing. */
export function classesAt(value: ThemeValue | undefined, ...path: string[]): string {
  let current: ThemeValue | undefined = value;
  for (const step of path) {
    current = typeof current === "object" ? current[step] : undefined;
  }
  return typeof current === "string" ? current : "";
}

/** Joins class lists, leaving out empty ones. */
export function cx(...lists: (string | false | null | undefined)[]): string {
  return lists.filter((list): list is string => typeof list === "string" && list.trim() !== "").join(" ");
}
