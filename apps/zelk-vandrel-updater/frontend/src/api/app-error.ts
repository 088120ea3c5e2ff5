// The failure value of a back-end task command, as it reaches the page.

export type AppErrorKind =
  | "DeviceNotFound"
  | "_DeviceConfigurationError"
  | "FirmwareFlashError"
  | "FirmwareBinaryNotFound"
  | "FirmwareSaveError"
  | "FirmwareLoadError"
  | "HttpRequestError"
  | "InvalidHash"
  | "ParsingError"
  | "_SystemError"
  | "Timeout"
  | "_TLVReadError"
  | "_TLVWriteError";

export type SerialErrorKind =
  | "BootModeFail"
  | "DeviceNotFound"
  | "FirmwareBinaryNotFound"
  | "FirmwreUploadError"
  | "InvalidCRC"
  | "InvalidLength"
  | "ReadError"
  | "Timeout"
  | "UsbError"
  | "WriteError";

export interface SerialError {
  kind: SerialErrorKind;
  message: string | null;
}

export interface AppErrorSketchData {
  tag: number;
  error: number;
}

export interface AppError {
  kind: AppErrorKind;
  message: string | null;
  serialError: SerialError | null;
  sketchError: AppErrorSketchData | null;
}

/**
 * What a failed invoke delivers: an `AppError` object, the host's text for a bad argument or an
 * unknown command, null, or whatever the invoke channel itself failed with.
 */
export type FailureValue = AppError | string | null | unknown;

/** The failure's own non-empty `message`, when it carries one. */
export function failureMessage(failure: unknown): string | undefined {
  if (typeof failure === "object" && failure !== null && "message" in failure) {
    const message = (failure as { message: unknown }).message;
    if (typeof message === "string" && message !== "") {
      return message;
    }
  }
  return undefined;
}
