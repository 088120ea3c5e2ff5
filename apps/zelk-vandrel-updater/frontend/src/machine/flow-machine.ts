// The screen-flow machine "state-machine": it holds what the screens show, runs the command
// wrappers as operations of its states and decides every next step. The states below read like
// the flow's table: entry actions, the operation with its done/error handling, then the events.

import { assertEvent, assign, fromPromise, raise, setup } from "xstate";
import {
  AppDataSource,
  InstallStatus,
  type AppMetadata,
  type DeviceInfo,
  type DevicePort,
  type ZelkDevice,
} from "../api";
import { initialFlowContext, type FlowContext, type FlowEvent, type FlowWrappers } from "./flow-context";

/** What the installation operations receive when their state is entered. */
export interface InstallationInput {
  context: FlowContext;
  self: { send(event: FlowEvent): void };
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
    // The operations' answers and failure values reach the actions and guards as their parameters,
    // read in the states below from the typed done and error events.
    actions: {
      showNext: assign({ showNext: true }),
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
      setAppMetadata: assign({ appMetadata: (_, appMetadata: AppMetadata | null) => appMetadata }),
      setAppDataSource: assign({ appDataSource: (_, source: AppDataSource | null) => source }),
      setPort: assign({
        port: ({ event }, port: DevicePort) => {
          console.log(event);
          return port;
        },
      }),
      setZelkDevice: assign({ zelkDevice: (_, device: DeviceInfo | ZelkDevice) => device }),
      setInstallationStatus: assign({
        installationStatus: ({ event }) => {
          assertEvent(event, "UPDATE");
          return event.output;
        },
      }),
      setInstallationErrorSetup: assign({
        installationStatus: InstallStatus.MemoryInitError,
        installationError: (_, { failure }: { failure: unknown }) => failure,
      }),
      setInstallationError: assign({
        installationStatus: InstallStatus.FirmwareInstallError,
        installationError: (_, { failure }: { failure: unknown }) => failure,
      }),
      setDrivers: assign({ drivers: (_, drivers: boolean) => drivers }),
      setDriversError: assign({ drivers: false }),
      resetPort: assign({ port: null }),
      resetZelkDevice: assign({ zelkDevice: null }),
      resetAppDataSource: assign({ appDataSource: null }),
      resetInstallationStatus: assign({ installationStatus: null }),
      resetInstallationError: assign({ installationError: null }),
      // Part of the machine's declared set although no state takes them (nor the guard `zelkFound`).
      hideNext: assign({ showNext: false }),
      resetDrivers: assign({ drivers: null }),
      resetAppMetadata: assign({ appMetadata: null }),
    },
    guards: {
      eventOutputIsNotNull: (_, output: object | null) => output != null,
      eventZelkIsInNormalMode: (_, answer: [ZelkDevice, DevicePort] | null) =>
        answer != null && answer[1].isDfu === false,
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
          onDone: { actions: [{ type: "setDrivers", params: ({ event }) => event.output }, "next"] },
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
          onDone: { actions: [{ type: "setDrivers", params: ({ event }) => event.output }, "next"] },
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
            {
              guard: { type: "eventOutputIsNotNull", params: ({ event }) => event.output },
              actions: [
                { type: "setAppMetadata", params: ({ event }) => event.output?.[0] ?? null },
                { type: "setAppDataSource", params: ({ event }) => event.output?.[1] ?? null },
                "enableNext",
                "next",
              ],
            },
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
          onDone: {
            guard: { type: "eventOutputIsNotNull", params: ({ event }) => event.output },
            actions: [
              { type: "setPort", params: ({ event }) => event.output[1] },
              { type: "setZelkDevice", params: ({ event }) => event.output[0] },
              "enableNext",
              "next",
            ],
          },
          onError: { actions: ["resetZelkDevice", "resetPort"] },
        },
        on: { NEXT: { target: "zelk-reset" } },
      },
      "zelk-reset": {
        entry: ["showNext", "disableNext"],
        invoke: {
          id: "getZelkVersion",
          src: "getZelkVersion",
          onDone: {
            guard: { type: "eventZelkIsInNormalMode", params: ({ event }) => event.output },
            actions: [
              { type: "setPort", params: ({ event }) => event.output[1] },
              { type: "setZelkDevice", params: ({ event }) => event.output[0] },
              "enableNext",
              "next",
            ],
          },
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
          onDone: { actions: [{ type: "setPort", params: ({ event }) => event.output[1] }, "next"] },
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
          onDone: { actions: [{ type: "setPort", params: ({ event }) => event.output[1] }, "next"] },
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
          onError: {
            actions: { type: "setInstallationErrorSetup", params: ({ event }) => ({ failure: event.error }) },
          },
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
          onError: {
            actions: { type: "setInstallationError", params: ({ event }) => ({ failure: event.error }) },
          },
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
