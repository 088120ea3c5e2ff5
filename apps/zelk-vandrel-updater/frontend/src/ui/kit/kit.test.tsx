import { afterEach, describe, expect, it, vi } from "vitest";
import type { JSX } from "solid-js";
import { render } from "solid-js/web";
import { appTheme } from "../../theme/app-theme";
import { FilledButton, SecondaryTextButton } from "./button";
import { HorizontalCard } from "./card";
import { defaultTheme } from "./default-theme";
import { Icon } from "./icon";
import { ArrowRightIcon } from "./icons";
import { resolveTheme, Theme, useThemeSection } from "./theme";

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = "";
});

function mount(node: () => JSX.Element, themed = true): HTMLElement {
  const root = document.createElement("div");
  document.body.append(root);
  dispose = render(() => (themed ? <Theme base={[defaultTheme, appTheme]}>{node()}</Theme> : node()), root);
  return root;
}

describe("theme", () => {
  it("merges section by section, a later section replacing the earlier one whole", () => {
    const theme = resolveTheme(undefined, [defaultTheme, appTheme], undefined, undefined);
    expect(theme["grid"]).toBe(appTheme["grid"]);
    expect(theme["button"]).toBe(defaultTheme["button"]);
  });

  it("updates one section with `section`, or each named section without it", () => {
    const start = { grid: { outer: "a", inner: "b" }, card: { wrapper: "c" } };
    expect(resolveTheme(start, undefined, "grid", { inner: "x" })).toEqual({ ...start, grid: { outer: "a", inner: "x" } });
    expect(resolveTheme(start, undefined, undefined, { card: { icon: "i" } })).toEqual({
      ...start,
      card: { wrapper: "c", icon: "i" },
    });
    expect(resolveTheme(undefined, undefined, undefined, { grid: { outer: "o" } })).toEqual({ grid: { outer: "o" } });
    expect(() => resolveTheme(undefined, undefined, "grid", {})).toThrow(/`section`.*top-level `Theme`/);
  });

  it("reads a key from the component's overrides, then its section, then the base section", () => {
    let read: ReturnType<typeof useThemeSection> | undefined;
    function Reader() {
      read = useThemeSection("grid", () => ({ inner: "own" }));
      return null;
    }
    mount(() => (
      <Theme base={[{ base: { shared: "from-base" }, grid: { outer: "from-grid" } }]}>
        <Reader />
      </Theme>
    ), false);
    expect(read?.("inner")).toBe("own");
    expect(read?.("outer")).toBe("from-grid");
    expect(read?.("shared")).toBe("from-base");
    expect(read?.("missing")).toBeUndefined();
  });

  it("refuses a record where the section name belongs when overrides follow", () => {
    expect(() => useThemeSection({ outer: "x" }, () => undefined)).toThrow("Argument 1, `section`, should be a string.");
  });
});

describe("buttons", () => {
  it("a disabled filled button shows the disabled layers and ignores clicks", () => {
    const onClick = vi.fn();
    const root = mount(() => <FilledButton label="Go" disabled onClick={onClick} />);
    const button = root.querySelector("button");
    expect(button?.disabled).toBe(true);
    expect(button?.className).toContain("bg-on-surface-variant/12");
    expect(button?.className).toContain("cursor-not-allowed");
    expect(button?.querySelector("span")?.className).toContain("text-on-surface-variant/38");
    expect(button?.querySelector("span")?.className).not.toContain("hover:");
    button?.click();
    expect(onClick).not.toHaveBeenCalled();
  });

  it("puts the filled button's hover layer on its content and the text button's on its container", () => {
    const root = mount(() => (
      <>
        <FilledButton label="A" />
        <SecondaryTextButton label="B" />
      </>
    ));
    const [filled, text] = [...root.querySelectorAll("button")];
    expect(filled?.className).not.toContain("hover:");
    expect(filled?.querySelector("span")?.className).toContain("hover:bg-on-primary/8");
    expect(text?.className).toContain("hover:bg-on-surface/8");
    expect(filled?.getAttribute("type")).toBe("button");
  });

  it("while loading calls the loading handler and hides a label without icon, keeping its space", () => {
    const onClick = vi.fn();
    const onClickLoading = vi.fn();
    const root = mount(() => <FilledButton label="Wait" loading onClick={onClick} onClickLoading={onClickLoading} />);
    root.querySelector("button")?.click();
    expect(onClick).not.toHaveBeenCalled();
    expect(onClickLoading).toHaveBeenCalledOnce();
    const label = [...root.querySelectorAll("span")].find((s) => s.classList.contains("truncate"));
    expect(label?.textContent).toBe("Wait");
    expect(label?.className).toContain("invisible");
    expect(root.querySelector("i span")?.className).toContain("animate-spin");
    expect(root.querySelector("button")?.className).toContain("cursor-wait");
  });

  it("shows the icon after the label by default", () => {
    const root = mount(() => <FilledButton label="Next" icon={<ArrowRightIcon />} />);
    const content = root.querySelector("button > span");
    expect(content?.firstElementChild?.textContent).toBe("Next");
    expect(content?.lastElementChild?.tagName).toBe("I");
    expect(content?.lastElementChild?.className).toBe("-mr-1");
  });
});

describe("card and icons", () => {
  it("a horizontal card with title and subtitle has no icon box, caption or actions", () => {
    const root = mount(() => <HorizontalCard title="Title" subtitle="Sub" />);
    expect(root.querySelector("h2")?.textContent).toBe("Title");
    expect(root.querySelector("h2")?.className).toContain("text-on-surface");
    expect(root.querySelector("p")?.textContent).toBe("Sub");
    expect(root.querySelector("h3")).toBeNull();
    expect(root.querySelectorAll(".shrink-0")).toHaveLength(0);
  });

  it("sizes 12 and 12T differ only in their outline stroke width", () => {
    const root = mount(() => (
      <>
        <Icon size="12" />
        <Icon size="12T" />
      </>
    ), false);
    const [a, b] = [...root.querySelectorAll("svg")];
    expect(a?.getAttribute("viewBox")).toBe(b?.getAttribute("viewBox"));
    expect(a?.getAttribute("class")).toBe(b?.getAttribute("class"));
    expect(a?.querySelector("g")?.getAttribute("stroke-width")).toBe("1");
    expect(b?.querySelector("g")?.getAttribute("stroke-width")).toBe("1.5");
  });
});
