import type { JSX } from "solid-js";
import { ProgressCircularIndeterminate } from "./kit/progress";

/** The action band's waiting indicator. */
export function ActionSpinner(): JSX.Element {
  return (
    <div class="flex items-center justify-center w-8 h-8" data-part="action-spinner">
      {/* The indicator fills the 2rem box rather than its own 3rem. */}
      <ProgressCircularIndeterminate theme={{ holder: "w-8 pointer-events-none" }} />
    </div>
  );
}
