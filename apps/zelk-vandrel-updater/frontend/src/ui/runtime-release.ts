// The release that the connected screen offers to install.

import type { AppMetadata } from "../api";

export function runtimeVersion(metadata: AppMetadata | null | undefined): string {
  return metadata ? metadata.version : "-";
}

/** The description in the page's language when present and not empty, else the English one. */
export function runtimeDescription(
  metadata: AppMetadata | null | undefined,
  language: string,
): string | undefined {
  const description = metadata?.description;
  if (!description) return undefined;
  const own = language === "it" ? description.it : language === "en" ? description.en : undefined;
  if (own) return own;
  return description.en ?? undefined;
}
