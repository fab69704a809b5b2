// The zh-CN message table, one file per top-level group of keys.
import about from "./about";
import common from "./common";
import contextMenu from "./contextMenu";
import errors from "./errors";
import main from "./main";
import noteMenu from "./noteMenu";
import settings from "./settings";

export default { about, common, contextMenu, errors, main, noteMenu, settings };
