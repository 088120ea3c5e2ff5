// The screen-flow machine and its binding to the screens.

export * from "./bind-machine";
export * from "./flow-context";
export * from "./flow-machine";
export * from "./log-state-changes";
export * from "./screen-state";
