// The release description that `get_application_metadata` answers, with where it came from.

export interface LocalizedDescription {
  en: string | null;
  it: string | null;
}

export interface BinaryMetadata {
  url: string;
  /** File name in the data directory. */
  name: string;
  /** Lower-case hexadecimal SHA-256. */
  hash: string;
  description: string | null;
}

export interface AppMetadata {
  version: string;
  description: LocalizedDescription | null;
  setup: BinaryMetadata | null;
  firmware: BinaryMetadata;
}

export const AppDataSource = {
  Remote: "Remote",
  Local: "Local",
} as const;
export type AppDataSource = (typeof AppDataSource)[keyof typeof AppDataSource];

/** Answer of `get_application_metadata`. */
export type MetadataAnswer = [AppMetadata, AppDataSource];
