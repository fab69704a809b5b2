// The interface's own version; the host carries the same number.
export const APP_VERSION = "1.0.77";
