import { describe, expect, it } from "vitest";
import { ScreenState } from "../machine/screen-state";
import { actionChoice } from "../ui/action-choice";
import { contextOf, previewScenarios, type PreviewScenario } from "./preview-scenarios";

describe("screen preview", () => {
  const scenarios = Object.values(previewScenarios);

  it("has a scenario for every state of the flow", () => {
    const shown = new Set(scenarios.map((s) => s.state));
    expect(Object.values(ScreenState).filter((state) => !shown.has(state))).toEqual([]);
  });

  const bandOf = (s: PreviewScenario) => actionChoice(s.state, contextOf(s));

  it.each([ScreenState.ZelkSetup, ScreenState.VandrelRuntimeInstallation])("shows %s with an empty action band", (state) => {
    const empty = scenarios.filter((s) => s.state === state && bandOf(s) === undefined);
    expect(empty).not.toEqual([]);
  });

  it("shows the band before the machine first shows its actions", () => {
    expect(scenarios.filter((s) => !contextOf(s).showNext && bandOf(s) === undefined)).not.toEqual([]);
  });
});
