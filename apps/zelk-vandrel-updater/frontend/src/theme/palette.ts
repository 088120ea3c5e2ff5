// Tonal palettes of the page: every colour role points at one of these tones.
export const palettes = {
  primary: {
    0: "#000000", 10: "#002738", 20: "#014E70", 30: "#0175A7", 40: "#019EE1", 50: "#0BB5FE",
    60: "#34C1FE", 70: "#5DCEFE", 80: "#85DAFE", 90: "#AEE6FF", 95: "#D6F2FF", 99: "#F5FCFF",
    100: "#FFFFFF",
  },
  secondary: {
    0: "#000000", 10: "#2D303E", 20: "#444C64", 30: "#525A7B", 40: "#606C95", 50: "#6C7BA4",
    60: "#7E90B3", 70: "#97AAC3", 80: "#B9C6D7", 90: "#D8DFE9", 95: "#E7ECF2", 99: "#F5F7F9",
    100: "#FFFFFF",
  },
  neutral: {
    0: "#000000", 4: "#0C0F10", 5: "#0E1113", 6: "#111415", 10: "#191C1D", 12: "#1D2021",
    15: "#252629", 17: "#272A2C", 20: "#2E3132", 22: "#323537", 24: "#373A3B", 25: "#393C3D",
    30: "#444749", 35: "#505354", 40: "#5C5F60", 50: "#757779", 60: "#8F9193", 70: "#A9ABAD",
    80: "#C5C7C8", 87: "#D8DADC", 90: "#E1E3E4", 92: "#E7E8EA", 94: "#ECEEEF", 95: "#EFF1F2",
    96: "#F2F4F5", 98: "#F8F9FB", 99: "#FBFCFE", 100: "#FFFFFF",
  },
  error: {
    0: "#000000", 10: "#410002", 20: "#690005", 30: "#A80710", 40: "#BA1A1A", 50: "#DE3730",
    60: "#FF5449", 70: "#FF897D", 80: "#FFB4AB", 90: "#FFDAD6", 95: "#FFEDEA", 99: "#FFFBFF",
    100: "#FFFFFF",
  },
  positive: {
    0: "#000000", 10: "#022C22", 20: "#064E3B", 30: "#065F46", 40: "#047857", 50: "#059669",
    60: "#10B981", 70: "#34D399", 80: "#6EE7B7", 90: "#A7F3D0", 95: "#D1FAE5", 99: "#ECFDF5",
    100: "#FFFFFF",
  },
  warning: {
    0: "#000000", 10: "#451A03", 20: "#78350F", 30: "#92400E", 40: "#B45309", 50: "#D97706",
    60: "#F59E0B", 70: "#FBBF24", 80: "#FCD34D", 90: "#FDE68A", 95: "#FEF3C7", 99: "#FFFBEB",
    100: "#FFFFFF",
  },
} as const;

export type PaletteName = keyof typeof palettes;

/** Tone as the style sheet stores it: the three channels in decimal, blank separated. */
export function channels(hex: string): string {
  const value = Number.parseInt(hex.slice(1), 16);
  return [(value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff].join(" ");
}
