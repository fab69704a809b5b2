// The interface's own version, read from package.json, which also gives the
// host its version (CMake reads it into core/build_info.h).
import { version } from "../../package.json";

export const APP_VERSION: string = version;
