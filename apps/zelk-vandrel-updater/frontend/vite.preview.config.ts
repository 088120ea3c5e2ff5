// Builds the screen preview (preview.html) for looking at screens in a browser; never part of
// the page that the program carries. Run: npx vite build --config vite.preview.config.ts
import { resolve } from "node:path";
import { defineConfig, mergeConfig } from "vite";
import base from "./vite.config";

export default mergeConfig(
  base,
  defineConfig({
    build: {
      outDir: "build-preview",
      rollupOptions: { input: resolve(__dirname, "preview.html") },
    },
  }),
);
