export default {
  closeToTray: "關閉至系統匣",
  quickNoteShortcut: "快捷鍵新建筆記磁貼",
  visibilityShortcut: "顯示/隱藏視窗快捷鍵",
  locale: { label: "語言", zhCN: "簡體中文", enUS: "English", zhHK: "繁體中文" },
  shortcut: {
    conflict: { registered: "快捷鍵 {{shortcut}} 可能已被系統或其他應用程式佔用" },
  },
};
