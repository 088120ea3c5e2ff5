import { Show, type JSX } from "solid-js";
import { Grid } from "./kit/grid";

export interface ScreenLayoutProps {
  title: string;
  subtitle?: string;
  caption?: string;
  children?: JSX.Element;
}

/** The centred title block of a screen, above its content. */
export function ScreenLayout(props: ScreenLayoutProps): JSX.Element {
  return (
    <div class="flex flex-col w-full">
      <Grid>
        <section class="col-start-2 col-end-8 flex flex-col items-center gap-y-8 vh-sm:gap-y-7">
          <div class="flex flex-col items-center gap-3 text-center">
            <Show when={props.caption}>
              <p class="text-sm/normal text-primary font-semibold uppercase tracking-wider">{props.caption}</p>
            </Show>
            <h1 class="text-4xl/normal font-medium text-on-surface vh-sm:text-3xl">{props.title}</h1>
            <h2 class="text-lg/normal font-normal text-on-surface-variant-low vh-sm:text-base">{props.subtitle ?? ""}</h2>
          </div>
          {props.children}
        </section>
      </Grid>
    </div>
  );
}
