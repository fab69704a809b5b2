export default {
  closeToTray: "Close to Tray",
  quickNoteShortcut: "New note tile shortcut",
  visibilityShortcut: "Show/hide window shortcut",
  locale: { label: "Language", zhCN: "简体中文", enUS: "English", zhHK: "繁體中文" },
  shortcut: {
    conflict: { registered: "Shortcut {{shortcut}} may be occupied by the system or another app" },
  },
};
