// Language, version and release metadata: failures here must not stop the page, so each answers
// a fixed default instead.

import { languageFromLocale, type Language } from "../i18n/language";
import { invoke } from "./bridge";
import type { MetadataAnswer } from "./metadata";
import { withMinimumDuration } from "./timing";

/** The splash screen stays at least this long, however fast the metadata arrives. */
export const METADATA_MINIMUM_MS = 2000;

/** "it" for an Italian locale, otherwise (and on failure) "en". */
export async function getApplicationLanguage(): Promise<Language> {
  try {
    return languageFromLocale(await invoke<unknown>("get_application_language"));
  } catch (failure) {
    console.error(failure);
    return "en";
  }
}

/** The back end's version text, "-" on failure. */
export async function getApplicationVersion(): Promise<string> {
  try {
    return await invoke<string>("get_application_version");
  } catch (failure) {
    console.error(failure);
    return "-";
  }
}

/** The release metadata with its source, or null on any failure; never before 2000 ms. */
export async function getAppMetadata(): Promise<MetadataAnswer | null> {
  try {
    return await withMinimumDuration(METADATA_MINIMUM_MS, () =>
      invoke<MetadataAnswer>("get_application_metadata"),
    );
  } catch (failure) {
    console.error(failure);
    return null;
  }
}
