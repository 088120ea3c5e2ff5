import type { Config } from "tailwindcss";
import { colorRolesPlugin, roleColors } from "./color-roles-plugin";

/** Window-height variants: they follow the viewport's height, never its width. */
export const windowHeightScreens = {
  "vh-sm": { raw: "(max-height: 750px)" },
  "vh-xs": { raw: "(max-height: 650px)" },
};

export const fontFamilySans = [
  "RethinkSans",
  "ui-sans-serif",
  "system-ui",
  "-apple-system",
  '"Segoe UI"',
  "Roboto",
  "Ubuntu",
  "Cantarell",
  '"Noto Sans"',
  "sans-serif",
  '"Apple Color Emoji"',
  '"Segoe UI Emoji"',
  '"Segoe UI Symbol"',
  '"Noto Color Emoji"',
];

export const pageTheme = {
  // Only the two height variants: the page never switches layout by width.
  screens: windowHeightScreens,
  colors: roleColors(),
  fontFamily: { sans: fontFamilySans },
  // Sizes alone keep the inherited line height; "text-sm/normal" adds a step.
  fontSize: {
    "2xs": "0.625rem",
    xs: "0.75rem",
    sm: "0.875rem",
    base: "1rem",
    lg: "1.125rem",
    xl: "1.25rem",
    "2xl": "1.375rem",
    "3xl": "1.5625rem",
    "4xl": "1.75rem",
  },
  lineHeight: { normal: "1.2", relaxed: "1.35", loose: "1.5" },
  letterSpacing: { wider: "0.05em", widest: "0.1em" },
  extend: {
    opacity: { 8: "0.08", 12: "0.12", 16: "0.16", 38: "0.38" },
    keyframes: {
      "move-right": {
        from: { transform: "translateX(-100%)" },
        to: { transform: "translateX(300%)" },
      },
      dash: {
        "0%": { "stroke-dasharray": "1 200", "stroke-dashoffset": "0" },
        "50%": { "stroke-dasharray": "89 200", "stroke-dashoffset": "-35" },
        "100%": { "stroke-dasharray": "89 200", "stroke-dashoffset": "-124" },
      },
      rotate: { to: { transform: "rotate(360deg)" } },
      spin: { to: { transform: "rotate(360deg)" } },
    },
    animation: {
      "move-right": "move-right 1.5s cubic-bezier(0.4, 0, 0.6, 1) infinite",
      dash: "dash 1.5s ease-in-out infinite",
      rotate: "rotate 2s linear infinite",
      spin: "spin 1s linear infinite",
    },
  },
} satisfies Config["theme"];

export const pagePlugins = [colorRolesPlugin];
