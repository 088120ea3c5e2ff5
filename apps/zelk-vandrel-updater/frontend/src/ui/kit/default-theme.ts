import type { ThemeRecord } from "./theme";

/** The kit's own theme; the app theme replaces whole sections of it. */
export const defaultTheme: ThemeRecord = {
  base: {},
  button: {
    container: "relative inline-flex rounded-lg overflow-hidden transition focus:outline-none",
    content: "flex items-center justify-center font-medium transition",
    label: "truncate",
    iconHolder: {
      end: "-mr-1",
      start: "-ml-1",
      loadingOnly: "absolute inset-0 flex items-center justify-center",
    },
    iconInner: "flex",
    iconSpinning: "animate-spin",
    hiddenLabel: "invisible",
    cursor: {
      enabled: "cursor-pointer",
      loading: "cursor-wait",
      disabled: "cursor-not-allowed",
    },
    sizeBase: {
      content: "w-full min-w-[5rem] h-10 px-4 gap-2 text-sm",
    },
  },
  grid: {
    outer: "w-full",
    inner: "grid grid-cols-12 gap-x-4",
  },
  card: {
    wrapper: "p-4",
  },
};
