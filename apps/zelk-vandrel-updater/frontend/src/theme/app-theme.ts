import type { ThemeRecord } from "../ui/kit/theme";

/** The page's own sections of the kit's theme. */
export const appTheme: ThemeRecord = {
  grid: {
    outer: "w-full max-w-[56rem] mx-auto flex-1",
    inner: "grid grid-cols-8 w-full h-full px-4 gap-x-8",
  },
  filledButton: {
    normal: {
      enabled: {
        container: "bg-primary focus:ring-4 focus:ring-primary/16",
        content: "text-on-primary hover:bg-on-primary/8 active:bg-on-primary/12",
      },
      loading: {
        container: "bg-primary focus:ring-4 focus:ring-primary/16",
        content: "text-on-primary",
      },
      disabled: {
        container: "bg-on-surface-variant/12",
        content: "text-on-surface-variant/38",
      },
    },
  },
  textButton: {
    secondary: {
      enabled: {
        container: "hover:bg-on-surface/8 active:bg-on-surface/12 focus:ring-4 focus:ring-on-surface/16",
        content: "text-on-surface",
      },
      loading: {
        container: "bg-on-surface/8 focus:ring-4 focus:ring-on-surface/16",
        content: "text-on-surface",
      },
      disabled: {
        container: "",
        content: "text-on-surface-variant/38",
      },
    },
  },
  card: {
    wrapper: "p-4 border border-surface-container-high rounded-xl",
    textActionsGap: "gap-6",
    iconTextGap: "gap-4",
    textGap: "gap-1",
    icon: "w-12 h-12 flex items-center justify-center shrink-0 text-primary bg-primary-container rounded-2xl",
    titleText: "text-base/normal font-semibold text-on-surface",
    subtitleText: "text-sm/normal text-on-surface-variant",
    captionText: "text-xs/normal uppercase font-semibold tracking-widest text-primary",
    actions: "gap-3",
  },
  progressCircularIndeterminate: {
    holder: "w-12 pointer-events-none",
    svg: "w-full h-auto animate-rotate overflow-visible transition-colors",
    circle: "text-primary",
    path: "animate-dash",
  },
  progressBar: {
    track: "relative overflow-hidden transition-all h-1 bg-secondary-container rounded-full",
    bar: "absolute top-0 left-0 w-1/3 h-full bg-primary rounded-full ring-4 ring-surface animate-move-right",
  },
};
