import { describe, expect, it } from "vitest";
import { defaultPluralsStrategy } from "./plurals";
import { parseTemplate } from "./template";

describe("parseTemplate", () => {
  it.each([
    { template: "Hello", forms: [["Hello"]] },
    { template: "one|two", forms: [["one"], ["two"]] },
    { template: "  one  |  two  ", forms: [["one"], ["two"]] },
    { template: "||one||two|", forms: [["one"], ["two"]] },
    { template: "a\\|b", forms: [["a\\|b"]] },
    { template: "a\\|b|c", forms: [["a\\|b"], ["c"]] },
    { template: "{0}", forms: [[{ key: 0 }]] },
    { template: "App version: {0}", forms: [["App version: ", { key: 0 }]] },
    { template: "{0} and {1}!", forms: [[{ key: 0 }, " and ", { key: 1 }, "!"]] },
    { template: "Hi {name}", forms: [["Hi ", { key: "name" }]] },
    { template: "{when:date:long:x}", forms: [[{ key: "when", format: "date" }]] },
    { template: "{ -12 }", forms: [[{ key: -12 }]] },
    { template: "{+3x}", forms: [[{ key: 3 }]] },
    { template: "{x3}", forms: [[{ key: "x3" }]] },
    { template: "{#} items", forms: [[{ key: "#" }, " items"]] },
    { template: "{{0}}", forms: [["{", { key: 0 }, "}"]] },
    { template: "{} and { open", forms: [["{} and { open"]] },
    { template: "close } here", forms: [["close } here"]] },
  ])("$template", ({ template, forms }) => {
    expect(parseTemplate(template)).toEqual(forms);
  });

  it.each(["", "|", "|||"])("refuses %j", (template) => {
    expect(() => parseTemplate(template)).toThrow(`Template could not be parsed: "${template}".`);
  });
});

describe("defaultPluralsStrategy", () => {
  it.each([
    { count: 0, forms: 1, index: 0 },
    { count: 5, forms: 1, index: 0 },
    { count: 1, forms: 2, index: 0 },
    { count: 0, forms: 2, index: 1 },
    { count: 2, forms: 2, index: 1 },
    { count: 0, forms: 3, index: 0 },
    { count: 1, forms: 3, index: 1 },
    { count: 7, forms: 3, index: 2 },
  ])("count $count of $forms forms gives form $index", ({ count, forms, index }) => {
    expect(defaultPluralsStrategy(count, forms)).toBe(index);
  });

  it.each([0, 4])("fails for %i forms", (forms) => {
    expect(() => defaultPluralsStrategy(1, forms)).toThrow(
      `Invalid number of templates for default plurals strategy: ${forms}`,
    );
  });
});
