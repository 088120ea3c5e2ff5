import type { PaletteName } from "./palette";

/** A role refers to one tone of one palette. */
export type Tone = readonly [PaletteName, number];

interface RoleTones {
  readonly light: Tone;
  readonly dark: Tone;
}

const fixed = (tone: Tone): RoleTones => ({ light: tone, dark: tone });

// Light values apply on the page; elements inside `.dark` take the dark ones.
export const colorRoles: Record<string, RoleTones> = {
  "primary": { light: ["primary", 40], dark: ["primary", 80] },
  "on-primary": { light: ["primary", 100], dark: ["primary", 10] },
  "on-primary-variant": { light: ["primary", 90], dark: ["primary", 30] },
  "primary-container": { light: ["primary", 90], dark: ["primary", 30] },
  "on-primary-container": { light: ["primary", 10], dark: ["primary", 95] },
  "on-primary-container-variant": { light: ["primary", 40], dark: ["primary", 90] },
  "primary-fixed": fixed(["primary", 90]),
  "primary-fixed-dim": fixed(["primary", 80]),
  "on-primary-fixed": fixed(["primary", 10]),
  "on-primary-fixed-variant": fixed(["primary", 30]),
  "secondary": { light: ["secondary", 40], dark: ["secondary", 80] },
  "on-secondary": { light: ["secondary", 100], dark: ["secondary", 10] },
  "on-secondary-variant": { light: ["secondary", 95], dark: ["secondary", 30] },
  "secondary-container": { light: ["secondary", 90], dark: ["secondary", 30] },
  "on-secondary-container": { light: ["secondary", 10], dark: ["secondary", 95] },
  "on-secondary-container-variant": { light: ["secondary", 40], dark: ["secondary", 80] },
  "secondary-fixed": fixed(["secondary", 90]),
  "secondary-fixed-dim": fixed(["secondary", 80]),
  "on-secondary-fixed": fixed(["secondary", 10]),
  "on-secondary-fixed-variant": fixed(["secondary", 30]),
  "error": { light: ["error", 40], dark: ["error", 80] },
  "on-error": { light: ["error", 100], dark: ["error", 20] },
  "error-container": { light: ["error", 90], dark: ["error", 30] },
  "on-error-container": { light: ["error", 10], dark: ["error", 90] },
  "positive": { light: ["positive", 50], dark: ["positive", 80] },
  "on-positive": { light: ["positive", 100], dark: ["positive", 20] },
  "positive-container": { light: ["positive", 90], dark: ["positive", 30] },
  "on-positive-container": { light: ["positive", 10], dark: ["positive", 90] },
  "warning": { light: ["warning", 60], dark: ["warning", 80] },
  "on-warning": { light: ["warning", 10], dark: ["warning", 20] },
  "warning-container": { light: ["warning", 95], dark: ["warning", 30] },
  "on-warning-container": { light: ["warning", 20], dark: ["warning", 90] },
  "outline": { light: ["neutral", 50], dark: ["neutral", 60] },
  "outline-variant": { light: ["neutral", 70], dark: ["neutral", 40] },
  "outline-variant-low": { light: ["neutral", 80], dark: ["neutral", 30] },
  "surface": { light: ["neutral", 98], dark: ["neutral", 6] },
  "on-surface": { light: ["neutral", 10], dark: ["neutral", 95] },
  "on-surface-variant": { light: ["neutral", 30], dark: ["neutral", 90] },
  "on-surface-variant-low": { light: ["neutral", 50], dark: ["neutral", 80] },
  "surface-dim": { light: ["neutral", 87], dark: ["neutral", 6] },
  "surface-bright": { light: ["neutral", 98], dark: ["neutral", 24] },
  "surface-container-lowest": { light: ["neutral", 100], dark: ["neutral", 4] },
  "surface-container-low": { light: ["neutral", 96], dark: ["neutral", 10] },
  "surface-container": { light: ["neutral", 94], dark: ["neutral", 12] },
  "surface-container-high": { light: ["neutral", 92], dark: ["neutral", 17] },
  "surface-container-highest": { light: ["neutral", 90], dark: ["neutral", 22] },
  "inverse-primary": { light: ["primary", 80], dark: ["primary", 40] },
  "inverse-error": { light: ["error", 80], dark: ["error", 40] },
  "inverse-surface": { light: ["neutral", 20], dark: ["neutral", 90] },
  "inverse-on-surface": { light: ["neutral", 95], dark: ["neutral", 20] },
  "scrim": fixed(["neutral", 0]),
};
