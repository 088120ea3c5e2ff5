// Page side of the shell plugin: `open`, and links with target "_blank" that the operator clicks
// opened by the user's default handler instead of inside the window.
(() => {
  "use strict";
  const api = window["@PAGE_API@"];
  if (!api || api.shell) return;

  const open = (path, openWith) => api.invoke("plugin:shell|open", { path, with: openWith });
  api.shell = Object.freeze({ open });

  function onClick(event) {
    // Only the operator's own click: a script's a.click() or dispatched event hands nothing over.
    if (!event.isTrusted) return;
    let element = event.target;
    while (element && element !== document.body && element.tagName !== "A") {
      element = element.parentElement;
    }
    // Only the nearest link counts, whether it qualifies or not.
    if (!element || element.tagName !== "A") return;
    const href = element.href;
    if (
      href &&
      ["http://", "https://", "mailto:", "tel:"].some((scheme) => href.startsWith(scheme)) &&
      element.target === "_blank"
    ) {
      open(href).catch((error) => console.error(error));
      event.preventDefault();
    }
  }

  const attach = () => document.body && document.body.addEventListener("click", onClick);
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", attach);
  } else {
    attach();
  }
})();
