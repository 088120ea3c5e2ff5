// The page's texts in English and Italian, and the small library that looks them up.

export * from "./app-strings";
export { en, type TextKey } from "./dictionaries/en";
export { it } from "./dictionaries/it";
export * from "./i18n-provider";
export * from "./language";
export * from "./localizer";
export * from "./plurals";
export * from "./strings-store";
export * from "./strings-store-stack";
export * from "./template";
