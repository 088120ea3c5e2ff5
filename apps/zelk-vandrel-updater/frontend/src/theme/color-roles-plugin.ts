import plugin from "tailwindcss/plugin";
import { channels, palettes } from "./palette";
import { colorRoles, type Tone } from "./color-roles";

const toneVar = ([palette, tone]: Tone): string => `var(--color-${palette}-${tone})`;

/** Custom properties of the palettes and of the roles, light on the root and dark under `.dark`. */
export function colorRoleProperties(): { root: Record<string, string>; dark: Record<string, string> } {
  const root: Record<string, string> = {};
  for (const [palette, tones] of Object.entries(palettes)) {
    for (const [tone, hex] of Object.entries(tones)) {
      root[`--color-${palette}-${tone}`] = channels(hex);
    }
  }
  const dark: Record<string, string> = {};
  for (const [role, { light, dark: darkTone }] of Object.entries(colorRoles)) {
    root[`--color-${role}`] = toneVar(light);
    if (toneVar(darkTone) !== toneVar(light)) {
      dark[`--color-${role}`] = toneVar(darkTone);
    }
  }
  return { root, dark };
}

export const colorRolesPlugin = plugin(({ addBase }) => {
  const { root, dark } = colorRoleProperties();
  addBase({ ":root": root, ".dark": dark });
});

/** Tailwind colour names: each role's channels with the utility's alpha. */
export function roleColors(): Record<string, string> {
  const colors: Record<string, string> = {
    transparent: "transparent",
    current: "currentColor",
    inherit: "inherit",
  };
  for (const role of Object.keys(colorRoles)) {
    colors[role] = `rgb(var(--color-${role}) / <alpha-value>)`;
  }
  return colors;
}
