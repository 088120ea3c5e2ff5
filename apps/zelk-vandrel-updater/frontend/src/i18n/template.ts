// Text templates: forms separated by "|" (chosen by a count), placeholders in braces.

/** A placeholder of a template, e.g. "{0}" or "{name:format}". */
export interface Placeholder {
  key: number | string;
  format?: string;
}

export type TemplatePart = string | Placeholder;
export type TemplateForm = TemplatePart[];
export type ParsedTemplate = TemplateForm[];

// A separator is a "|" that no backslash escapes; the backslash stays in the text.
function splitForms(template: string): string[] {
  const forms: string[] = [];
  let current = "";
  for (let i = 0; i < template.length; i++) {
    const ch = template[i]!;
    if (ch === "|" && template[i - 1] !== "\\") {
      if (current !== "") forms.push(current);
      current = "";
    } else {
      current += ch;
    }
  }
  if (current !== "") forms.push(current);
  return forms;
}

const PLACEHOLDER = /\{([^{][^{}]*)\}/g;
const LEADING_INTEGER = /^\s*[+-]?\d+/;

function placeholderOf(inside: string): Placeholder {
  const [key = "", format] = inside.split(":");
  const integer = LEADING_INTEGER.exec(key);
  const placeholder: Placeholder = { key: integer ? Number.parseInt(integer[0], 10) : key };
  if (format !== undefined) placeholder.format = format;
  return placeholder;
}

function parseForm(form: string): TemplateForm {
  const parts: TemplateForm = [];
  let last = 0;
  for (const match of form.matchAll(PLACEHOLDER)) {
    const at = match.index ?? 0;
    if (at > last) parts.push(form.slice(last, at));
    parts.push(placeholderOf(match[1]!));
    last = at + match[0].length;
  }
  if (last < form.length) parts.push(form.slice(last));
  return parts;
}

/** Parses `template` into its forms; fails for an empty template or one of bars only. */
export function parseTemplate(template: string): ParsedTemplate {
  const forms = splitForms(template);
  if (forms.length === 0) {
    throw new Error(`Template could not be parsed: "${template}".`);
  }
  return forms.map((form) => parseForm(form.trim()));
}
