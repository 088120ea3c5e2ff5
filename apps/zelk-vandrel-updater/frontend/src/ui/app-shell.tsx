import { createSignal, onCleanup, onMount, Show, type JSX } from "solid-js";
import { HeaderMark } from "../drawings";
import { SecondaryTextButton } from "./kit/button";
import { Grid } from "./kit/grid";
import { SkipIcon } from "./kit/icons";
import { ProgressBar } from "./kit/progress";

export interface AppShellTexts {
  globalSkip: string;
  appShellCopyrightText: (year: string) => string;
  appShellAppVersion: (version: string) => string;
  appShellFirmwareVersion: (version: string) => string;
  // Prepared for the licences dialog, which this page does not open.
  appShellActionLicencesLabel: string;
  appShellDialogLicencesTitle: string;
  appShellDialogLicencesSubtitle: (year: string) => string;
  appShellDialogLicencesText: string;
  appShellDialogLicencesActionConfirmLabel: string;
}

export interface AppShellProps {
  actions?: JSX.Element;
  copyrightYear: string;
  appVersion?: string;
  texts: AppShellTexts;
  hideHeaderLogo?: boolean;
  customHeader?: JSX.Element;
  showSkip?: boolean;
  onSkip?: () => void;
  loading?: boolean;
  firmwareVersion?: string;
  children?: JSX.Element;
}

/** The fixed frame around the screens: header, scrolling content, action band and footer. */
export function AppShell(props: AppShellProps): JSX.Element {
  let content: HTMLDivElement | undefined;
  let screen: HTMLDivElement | undefined;
  const [overflowing, setOverflowing] = createSignal(false);
  const measure = () => {
    if (content) setOverflowing(content.scrollHeight > content.clientHeight);
  };
  onMount(() => {
    measure();
    window.addEventListener("resize", measure);
    onCleanup(() => window.removeEventListener("resize", measure));
    // A new screen, or the font arriving, changes the height too; the window's size alone
    // would leave the rule stale from the first screen on.
    if (typeof ResizeObserver !== "undefined" && screen) {
      const observer = new ResizeObserver(measure);
      observer.observe(screen);
      onCleanup(() => observer.disconnect());
    }
  });

  return (
    <div class="flex flex-col flex-1 min-h-0 overflow-hidden" data-part="app-shell">
      <header class="relative flex flex-col w-full shrink-0 gap-5 pb-5 vh-sm:gap-4 vh-sm:pb-4">
        <div class="w-full h-6 vh-sm:h-4 bg-banner bg-cover bg-bottom" aria-hidden="true" />
        <Show when={!props.hideHeaderLogo}>
          {props.customHeader ?? (
            <div class="w-40 vh-sm:w-32 mx-auto">
              <HeaderMark />
            </div>
          )}
        </Show>
        <div
          class="absolute left-0 right-0 bottom-0 h-px bg-surface-container-highest transition-opacity"
          classList={{ "opacity-0": !overflowing(), "opacity-100": overflowing() }}
          data-part="header-rule"
        />
      </header>
      <div ref={content} class="flex flex-col flex-1 min-h-0 overflow-y-auto py-5" data-part="content">
        <div ref={screen} class="flex flex-col flex-1 shrink-0 gap-16">
          {props.children}
        </div>
      </div>
      <div class="relative shrink-0" data-part="bottom">
        <Show when={props.loading}>
          <div class="absolute left-1 right-1 -top-0.5">
            <ProgressBar />
          </div>
        </Show>
        <div class="flex min-h-14 py-2 bg-surface-container" data-part="action-band">
          <Grid>
            <div class="col-span-full grid grid-cols-[1fr_auto_1fr] items-center">
              <div />
              <div class="flex items-center justify-center">{props.actions}</div>
              <div class="flex items-center justify-end">
                <Show when={props.showSkip}>
                  <SecondaryTextButton label={props.texts.globalSkip} icon={<SkipIcon />} onClick={() => props.onSkip?.()} />
                </Show>
              </div>
            </div>
          </Grid>
        </div>
        <footer class="flex border-t border-outline-variant-low bg-surface-container-high">
          <Grid>
            <div class="col-span-full flex items-center justify-between gap-x-10 py-1.5 text-xs/normal text-on-surface-variant">
              <span>{props.texts.appShellCopyrightText(props.copyrightYear)}</span>
              <span class="flex gap-6">
                <span>{props.texts.appShellAppVersion(props.appVersion ?? "-")}</span>
                <Show when={props.firmwareVersion}>
                  {(version) => <span>{props.texts.appShellFirmwareVersion(version())}</span>}
                </Show>
              </span>
            </div>
          </Grid>
        </footer>
      </div>
    </div>
  );
}
