import type { JSX } from "solid-js";
import { ProgressCircularIndeterminate } from "./kit/progress";

/** The action band's waiting indicator: the kit's 3rem indicator, centred on a 2rem box it overflows. */
export function ActionSpinner(): JSX.Element {
  return (
    <div class="flex items-center justify-center w-8 h-8" data-part="action-spinner">
      {/* Kept from shrinking to the box, which a flex item otherwise does. */}
      <div class="shrink-0">
        <ProgressCircularIndeterminate />
      </div>
    </div>
  );
}
