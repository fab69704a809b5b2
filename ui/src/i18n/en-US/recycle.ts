export default {
  restored: "Restored to the note list",
  title: "Recycle bin",
  close: "Close recycle bin",
  hint: "These are the {{count}} most recently deleted notes; right-click one to restore it.",
  empty: "The recycle bin is empty",
  confirm: "Restore “{{title}}” to the note list?",
  restore: "Restore",
  today: "Today",
  yesterday: "Yesterday",
};
