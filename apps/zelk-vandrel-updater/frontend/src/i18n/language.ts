// The page speaks two languages; the user's locale name picks one when the page starts.

export type Language = "it" | "en";

/**
 * "it" for a locale name that begins with the lower-case letters "it" (it, it-IT, it-CH), "en"
 * for anything else, an empty or absent answer included. Case matters: "IT-it" is English.
 */
export function languageFromLocale(locale: unknown): Language {
  return typeof locale === "string" && locale.startsWith("it") ? "it" : "en";
}
