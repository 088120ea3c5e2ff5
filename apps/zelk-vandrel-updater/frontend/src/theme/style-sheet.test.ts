// @vitest-environment node
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import postcss from "postcss";
import tailwindcss from "tailwindcss";
import { beforeAll, describe, expect, it } from "vitest";
import config from "../../tailwind.config";

// The style sheet as the build makes it from index.css and the page's classes.
let css = "";
beforeAll(async () => {
  const from = resolve(__dirname, "../index.css");
  const result = await postcss([tailwindcss({ ...config, content: [resolve(__dirname, "../**/*.{ts,tsx}")] })]).process(
    readFileSync(from, "utf8"),
    { from },
  );
  css = result.css;
}, 30_000);

function mediaBlocks(query: string): string[] {
  const blocks: string[] = [];
  const marker = `@media ${query}`;
  let at = css.indexOf(marker);
  while (at >= 0) {
    let depth = 0;
    let end = css.indexOf("{", at);
    for (let i = end; i < css.length; i++) {
      if (css[i] === "{") depth++;
      if (css[i] === "}" && --depth === 0) {
        end = i;
        break;
      }
    }
    blocks.push(css.slice(at, end + 1));
    at = css.indexOf(marker, end);
  }
  return blocks;
}

describe("window-height variants", () => {
  it("puts the vh-sm rules under a 750 px height query and vh-xs under 650 px, vh-xs last", () => {
    const small = mediaBlocks("(max-height: 750px)").join("\n");
    const extraSmall = mediaBlocks("(max-height: 650px)").join("\n");
    expect(small).toContain(".vh-sm\\:h-\\[12\\.1875rem\\]");
    expect(small).toContain(".vh-sm\\:h-\\[18\\.9375rem\\]");
    expect(small).toContain(".vh-sm\\:h-\\[12\\.25rem\\]");
    expect(small).toMatch(/\.vh-sm\\:text-3xl\s*\{\s*font-size: 1\.5625rem/);
    expect(extraSmall).toContain(".vh-xs\\:p-5");
    expect(extraSmall).toContain(".vh-xs\\:rounded-2xl");
    expect(css.lastIndexOf("@media (max-height: 650px)")).toBeGreaterThan(css.lastIndexOf("@media (max-height: 750px)"));
    // Width never switches the layout.
    expect(css).not.toMatch(/@media \(min-width/);
  });
});

describe("colour roles", () => {
  it("holds the tones as channels, light roles on the root and dark ones under .dark", () => {
    expect(css).toContain("--color-primary-40: 1 158 225");
    expect(css).toMatch(/:root\s*\{[^}]*--color-surface: var\(--color-neutral-98\)/);
    expect(css).toMatch(/\.dark\s*\{[^}]*--color-surface: var\(--color-neutral-6\)/);
    expect(css).toMatch(/\.dark\s*\{[^}]*--color-on-surface: var\(--color-neutral-95\)/);
    expect(css).toContain("--color-neutral-6: 17 20 21");
    expect(css).toContain("--color-neutral-95: 239 241 242");
    // A role with an alpha step, as the buttons use it.
    expect(css).toMatch(/\.bg-on-surface-variant\\\/12\s*\{\s*background-color: rgb\(var\(--color-on-surface-variant\) \/ 0\.12\)/);
  });
});

describe("type", () => {
  it("declares both Rethink Sans faces with swap and the weight range", () => {
    const faces = css.match(/@font-face\s*\{[^}]*\}/g) ?? [];
    expect(faces).toHaveLength(2);
    for (const face of faces) {
      expect(face).toContain("font-family: RethinkSans");
      expect(face).toContain("font-display: swap");
      expect(face).toContain("font-weight: 400 800");
    }
    expect(css).toMatch(/\.text-sm\\\/normal\s*\{\s*font-size: 0\.875rem;\s*line-height: 1\.2/);
  });

  it("names the banner by its path for the header strip", () => {
    expect(css).toMatch(/\.bg-banner\s*\{\s*background-image: url\("\/assets\/banner-halvik\.webp"\)/);
  });
});
