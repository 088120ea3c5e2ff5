export * from "./device-drawings";
export { DeviceCardImage } from "./device-card-image";
export { HeaderMark } from "./header-mark";
export * from "./led-state";
