import type { Config } from "tailwindcss";
import { pagePlugins, pageTheme } from "./src/theme/tailwind-theme";

export default {
  content: ["./index.html", "./src/**/*.{ts,tsx}"],
  theme: pageTheme,
  plugins: pagePlugins,
} satisfies Config;
