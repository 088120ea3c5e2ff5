import type { JSX } from "solid-js";

/** The program maker's name followed by the device maker's mark, drawn abstractly. */
export function HeaderMark(): JSX.Element {
  return (
    <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 168 26" class="w-full h-auto" data-drawing="header-mark">
      <g class="fill-on-surface">
        <rect x="0" y="8" width="22" height="10" rx="2" />
        <rect x="25" y="8" width="14" height="10" rx="2" />
        <rect x="42" y="8" width="26" height="10" rx="2" />
        <rect x="71" y="8" width="18" height="10" rx="2" />
        <path
          fill-rule="evenodd"
          d="M113 0a13 13 0 1 1 0 26a13 13 0 1 1 0-26ZM113 4.5a8.5 8.5 0 1 0 0 17a8.5 8.5 0 1 0 0-17Z"
        />
        <circle cx="113" cy="13" r="3.6" />
        <rect x="131" y="9" width="16" height="8" rx="1.5" />
        <rect x="150" y="9" width="18" height="8" rx="1.5" />
      </g>
    </svg>
  );
}
