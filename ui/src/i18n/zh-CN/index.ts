// The zh-CN message table, one file per top-level group of keys.
import about from "./about";
import account from "./account";
import common from "./common";
import contextMenu from "./contextMenu";
import errors from "./errors";
import fileDialog from "./fileDialog";
import main from "./main";
import noteMenu from "./noteMenu";
import notepad from "./notepad";
import settings from "./settings";
import tile from "./tile";

export default { about, account, common, contextMenu, errors, fileDialog, main, noteMenu, notepad, settings, tile };
