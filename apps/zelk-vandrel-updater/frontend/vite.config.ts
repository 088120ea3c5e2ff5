import { defineConfig } from "vite";
import solid from "vite-plugin-solid";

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
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
