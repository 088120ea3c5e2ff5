import { For, Show, type JSX } from "solid-js";

export interface InfoCardItem {
  title: string;
  value: string;
}

export interface InfoCardProps {
  image?: JSX.Element;
  items: readonly InfoCardItem[];
  action?: JSX.Element;
}

/** An outlined card: an image box, then a list of labelled values. */
export function InfoCard(props: InfoCardProps): JSX.Element {
  return (
    <div class="relative flex flex-row items-center w-full p-8 gap-8 ring-1 ring-outline-variant-low rounded-3xl vh-xs:p-5 vh-xs:rounded-2xl">
      <Show when={props.image}>
        <div class="flex items-center justify-center shrink-0 w-[12.5rem] h-[12.5rem] p-8 rounded-2xl bg-surface-container-low vh-sm:w-32 vh-sm:h-32 vh-sm:p-5">
          {props.image}
        </div>
      </Show>
      <dl class="flex flex-col flex-1 gap-2">
        <For each={props.items}>
          {(item) => (
            <div class="flex flex-col gap-0.5">
              <dt class="text-sm/normal text-primary">{item.title}</dt>
              <dd class="text-base/normal text-on-surface">{item.value}</dd>
            </div>
          )}
        </For>
      </dl>
      <Show when={props.action}>
        <div class="absolute top-8 right-8 vh-sm:top-5 vh-sm:right-5">{props.action}</div>
      </Show>
    </div>
  );
}
