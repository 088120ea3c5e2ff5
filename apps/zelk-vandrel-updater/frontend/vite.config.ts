import { defineConfig } from "vite";
import solid from "vite-plugin-solid";

// The font files are published under their subset names; the asset set carries them under
// the family's own names.
const fontFileNames: Record<string, string> = {
  "rethink-sans-latin-wght-normal.woff2": "RethinkSans-Variable",
  "rethink-sans-latin-wght-italic.woff2": "RethinkSans-VariableItalic",
};

export default defineConfig({
  plugins: [solid()],
  base: "/",
  clearScreen: false,
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    // The window host serves every file from the program itself; keep each asset a file of its
    // own so the style sheet can name the fonts and images by path.
    assetsInlineLimit: 0,
    // The web view is WebKitGTK 2.40 or newer.
    target: "safari15",
    rollupOptions: {
      output: {
        assetFileNames: (asset) => {
          const fontName = fontFileNames[asset.names[0] ?? ""];
          return fontName ? `assets/${fontName}-[hash][extname]` : "assets/[name]-[hash][extname]";
        },
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
