// The zh-CN message table, one file per top-level group of keys.
import about from "./about";
import account from "./account";
import annotate from "./annotate";
import app from "./app";
import calendar from "./calendar";
import common from "./common";
import contextMenu from "./contextMenu";
import editor from "./editor";
import errors from "./errors";
import fileDialog from "./fileDialog";
import main from "./main";
import noteMenu from "./noteMenu";
import notepad from "./notepad";
import recycle from "./recycle";
import reminder from "./reminder";
import search from "./search";
import select from "./select";
import settings from "./settings";
import tile from "./tile";
import todo from "./todo";

export default { about, account, annotate, app, calendar, common, contextMenu, editor, errors, fileDialog, main, noteMenu, notepad, recycle, reminder, search, select, settings, tile, todo };
