export default {
  closeToTray: "关闭到托盘",
  quickNoteShortcut: "快捷键新建笔记磁贴",
  visibilityShortcut: "显示/隐藏窗口快捷键",
  locale: { label: "语言", zhCN: "简体中文", enUS: "English", zhHK: "繁體中文" },
  shortcut: {
    conflict: { registered: "快捷键 {{shortcut}} 可能已被系统或其他应用占用" },
  },
};
