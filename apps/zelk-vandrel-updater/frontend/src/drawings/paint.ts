// How a front view is coloured: by the colour roles (the drawing sits inside `.dark`, so the
// dark values apply) or by fixed colours that no role change can reach.

export interface FrontPaint {
  /** Housing: fill and outline. */
  housing: string;
  /** Strokes of terminals, seams, frames and other outlines. */
  line: string;
  /** Filled parts: dividers, marks, letters. */
  solid: string;
  /** DIN-rail foot: fill and outline. */
  foot: string;
  /** Every feature but the housing and the foot. */
  features: string;
}

export const rolePaint: FrontPaint = {
  housing: "fill-surface stroke-on-surface",
  line: "stroke-on-surface",
  solid: "fill-on-surface",
  foot: "fill-on-surface stroke-outline",
  features: "",
};

export const fixedPaint: FrontPaint = {
  housing: "fill-[#111415] stroke-[#EFF1F2]",
  line: "stroke-[#EFF1F2]",
  solid: "fill-[#EFF1F2]",
  foot: "fill-[#EFF1F2] stroke-[#8F9193]",
  features: "opacity-30",
};

/** Lit LED colour of every drawing. */
export const LED_COLOR = "#C9FF4D";
