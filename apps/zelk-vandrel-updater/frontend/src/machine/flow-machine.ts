// The screen-flow machine "state-machine": it holds what the screens show, runs the command
// wrappers as operations of its states and decides every next step. The states below read like
// the flow's table: entry actions, the operation with its done/error handling, then the events.

import { assign, fromPromise, raise, setup, type EventObject } from "xstate";
import { AppDataSource, InstallStatus } from "../api";
import { initialFlowContext, type FlowContext, type FlowEvent, type FlowWrappers } from "./flow-context";

/** What the installation operations receive when their state is entered. */
export interface InstallationInput {
  context: FlowContext;
  self: { send(event: FlowEvent): void };
}

// Done events carry `output`, error events `error`; neither is one of the declared events.
function outputOf(event: EventObject): unknown {
  return (event as { output?: unknown }).output;
}
function errorOf(event: EventObject): unknown {
  return (event as { error?: unknown }).error;
}
function elementOf(event: EventObject, index: 0 | 1): unknown {
  const output = outputOf(event);
  return Array.isArray(output) ? output[index] : undefined;
}

export function createFlowMachine(wrappers: FlowWrappers) {
  const installationInput = ({ context, self }: InstallationInput): InstallationInput => ({ context, self });
  const statusSender = (input: InstallationInput) => (status: number) =>
    input.self.send({ type: "UPDATE", output: status });

  return setup({
    types: {
      context: {} as FlowContext,
      events: {} as FlowEvent,
    },
    actions: {
      showNext: assign({ showNext: true }),
      hideNext: assign({ showNext: false }),
      enableNext: assign({ nextEnabled: true }),
      disableNext: assign({ nextEnabled: false }),
      next: raise({ type: "NEXT" }),
      error: raise({ type: "ERROR" }),
      resetContextData: assign({
        appMetadata: null,
        appDataSource: null,
        port: null,
        zelkDevice: null,
        drivers: null,
        installationStatus: null,
        installationError: null,
      }),
      setAppMetadata: assign({ appMetadata: ({ event }) => elementOf(event, 0) as FlowContext["appMetadata"] }),
      setAppDataSource: assign({ appDataSource: ({ event }) => elementOf(event, 1) as FlowContext["appDataSource"] }),
      setPort: assign({
        port: ({ event }) => {
          console.log(event);
          return elementOf(event, 1) as FlowContext["port"];
        },
      }),
      setZelkDevice: assign({ zelkDevice: ({ event }) => elementOf(event, 0) as FlowContext["zelkDevice"] }),
      setInstallationStatus: assign({ installationStatus: ({ event }) => outputOf(event) as number }),
      setInstallationErrorSetup: assign({
        installationStatus: InstallStatus.MemoryInitError,
        installationError: ({ event }) => errorOf(event),
      }),
      setInstallationError: assign({
        installationStatus: InstallStatus.FirmwareInstallError,
        installationError: ({ event }) => errorOf(event),
      }),
      setDrivers: assign({ drivers: ({ event }) => outputOf(event) as boolean }),
      setDriversError: assign({ drivers: false }),
      resetDrivers: assign({ drivers: null }),
      resetPort: assign({ port: null }),
      resetZelkDevice: assign({ zelkDevice: null }),
      resetAppMetadata: assign({ appMetadata: null }),
      resetAppDataSource: assign({ appDataSource: null }),
      resetInstallationStatus: assign({ installationStatus: null }),
      resetInstallationError: assign({ installationError: null }),
    },
    guards: {
      eventOutputIsNotNull: ({ event }) => outputOf(event) != null,
      eventZelkIsInNormalMode: ({ event }) => {
        const port = elementOf(event, 1) as { isDfu?: unknown } | undefined;
        return outputOf(event) != null && port != null && port.isDfu === false;
      },
      hasDrivers: ({ context }) => context.drivers === true,
      appDataIsLocal: ({ context }) => context.appDataSource === AppDataSource.Local,
      zelkIsInBootMode: ({ context }) => context.port != null && context.port.isDfu === true,
      zelkFound: ({ context }) => context.zelkDevice != null,
      skipSetup: ({ context }) => context.appMetadata == null || context.appMetadata.setup == null,
      isSetupCompleted: ({ context }) => context.installationStatus === InstallStatus.MemoryInitSuccess,
      isInstallationCompleted: ({ context }) =>
        context.installationStatus === InstallStatus.FirmwareInstallSuccess,
    },
    actors: {
      hasZelkDrivers: fromPromise(() => wrappers.hasZelkDrivers()),
      installZelkDrivers: fromPromise(() => wrappers.installZelkDrivers()),
      getAppMetadata: fromPromise(() => wrappers.getAppMetadata()),
      enterBootMode: fromPromise(() => wrappers.enterBootMode()),
      findZelk: fromPromise(() => wrappers.findZelk()),
      getZelkVersion: fromPromise(() => wrappers.getZelkVersion()),
      findZelkInBootMode: fromPromise(() => wrappers.findZelkInBootMode()),
      flashSetup: fromPromise<void, InstallationInput>(({ input }) =>
        wrappers.flashSetup(statusSender(input), input.context.appMetadata?.setup?.name ?? ""),
      ),
      flashVandrelRuntime: fromPromise<void, InstallationInput>(({ input }) =>
        wrappers.flashVandrelRuntime(statusSender(input), input.context.appMetadata?.firmware?.name ?? ""),
      ),
    },
  }).createMachine({
    id: "state-machine",
    initial: "zelk-drivers-check",
    context: { ...initialFlowContext },
    states: {
      "zelk-drivers-check": {
        entry: ["showNext", "disableNext"],
        invoke: {
          id: "hasZelkDrivers",
          src: "hasZelkDrivers",
          onDone: { actions: ["setDrivers", "next"] },
          onError: { actions: ["setDriversError", "next"] },
        },
        on: { NEXT: { target: "zelk-drivers-action" } },
      },
      "zelk-drivers-action": {
        entry: ["showNext", "enableNext"],
        on: { NEXT: [{ guard: "hasDrivers", target: "splash" }, { target: "zelk-drivers-install" }] },
      },
      "zelk-drivers-install": {
        entry: ["showNext", "enableNext"],
        invoke: {
          id: "installZelkDrivers",
          src: "installZelkDrivers",
          onDone: { actions: ["setDrivers", "next"] },
          onError: { actions: ["setDriversError", "next"] },
        },
        on: { NEXT: [{ guard: "hasDrivers", target: "splash" }, { target: "zelk-drivers-check" }] },
      },
      splash: {
        entry: ["showNext", "disableNext", "resetContextData"],
        invoke: {
          id: "getAppMetadata",
          src: "getAppMetadata",
          onDone: [
            { guard: "eventOutputIsNotNull", actions: ["setAppMetadata", "setAppDataSource", "enableNext", "next"] },
            { actions: ["error", "resetAppDataSource"] },
          ],
          onError: { actions: ["error", "resetAppDataSource"] },
        },
        on: {
          NEXT: [{ guard: "appDataIsLocal", target: "network-error" }, { target: "zelk-connect-usb" }],
          ERROR: { target: "network-error" },
        },
      },
      "network-error": {
        entry: ["showNext", "enableNext"],
        on: { NEXT: { target: "zelk-connect-usb" }, RETRY: { target: "splash" } },
      },
      "zelk-connect-usb": {
        entry: ["showNext", "disableNext"],
        invoke: {
          id: "findZelk",
          src: "findZelk",
          onDone: { guard: "eventOutputIsNotNull", actions: ["setPort", "setZelkDevice", "enableNext", "next"] },
          onError: { actions: ["resetZelkDevice", "resetPort"] },
        },
        on: { NEXT: { target: "zelk-reset" } },
      },
      "zelk-reset": {
        entry: ["showNext", "disableNext"],
        invoke: {
          id: "getZelkVersion",
          src: "getZelkVersion",
          onDone: { guard: "eventZelkIsInNormalMode", actions: ["setPort", "setZelkDevice", "enableNext", "next"] },
          onError: { actions: ["resetZelkDevice", "resetPort"] },
        },
        on: { NEXT: { target: "zelk-connected" } },
      },
      "zelk-connected": {
        entry: ["showNext", "enableNext"],
        on: { NEXT: { target: "zelk-enter-boot-mode" } },
      },
      "zelk-enter-boot-mode": {
        entry: ["resetInstallationStatus", "resetInstallationError"],
        invoke: {
          id: "enterBootMode",
          src: "enterBootMode",
          onDone: { actions: ["setPort", "next"] },
          onError: { actions: ["resetPort", "next"] },
        },
        on: {
          NEXT: [
            { guard: "zelkIsInBootMode", target: "zelk-prepare-installation" },
            { target: "zelk-enter-boot-mode-manual" },
          ],
        },
      },
      "zelk-enter-boot-mode-manual": {
        entry: ["showNext", "disableNext"],
        invoke: {
          id: "findZelkInBootMode",
          src: "findZelkInBootMode",
          onDone: { actions: ["setPort", "next"] },
          onError: { actions: ["disableNext", "resetPort"] },
        },
        on: { NEXT: { guard: "zelkIsInBootMode", target: "zelk-prepare-installation" } },
      },
      "zelk-prepare-installation": {
        entry: ["showNext", "disableNext", "next"],
        on: { NEXT: [{ guard: "skipSetup", target: "vandrel-runtime-installation" }, { target: "zelk-setup" }] },
      },
      "zelk-setup": {
        entry: ["showNext"],
        invoke: {
          id: "flashSetup",
          src: "flashSetup",
          input: installationInput,
          onDone: { actions: ["next"] },
          onError: { actions: ["setInstallationErrorSetup"] },
        },
        on: {
          NEXT: { guard: "isSetupCompleted", target: "vandrel-runtime-installation" },
          UPDATE: { actions: ["setInstallationStatus"] },
          RETRY: { target: "zelk-enter-boot-mode" },
        },
      },
      "vandrel-runtime-installation": {
        entry: ["showNext"],
        invoke: {
          id: "flashVandrelRuntime",
          src: "flashVandrelRuntime",
          input: installationInput,
          onDone: { actions: ["next"] },
          onError: { actions: ["setInstallationError"] },
        },
        on: {
          NEXT: { guard: "isInstallationCompleted", target: "completed" },
          UPDATE: { actions: ["setInstallationStatus"] },
          RETRY: { target: "zelk-enter-boot-mode" },
        },
      },
      completed: {
        type: "final",
      },
    },
  });
}

export type FlowMachine = ReturnType<typeof createFlowMachine>;
