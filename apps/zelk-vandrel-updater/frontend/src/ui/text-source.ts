/** What a component needs of the localizer: a key's text, its placeholders filled. */
export interface TextSource {
  ts(key: string, ...values: unknown[]): string;
}
