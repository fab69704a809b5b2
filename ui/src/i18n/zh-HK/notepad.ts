export default {
  tab: { new: "新建", edit: "編輯", open: "打開" },
  tooltip: { pinToTile: "轉為磁貼", close: "關閉", openInEditor: "在編輯器中打開" },
  placeholder: { title: "標題（可選）", content: "寫點甚麼……" },
  button: { clear: "清空" },
  status: { empty: "空", opened: "已打開", saved: "已儲存", unsaved: "未儲存", saveFailed: "儲存失敗" },
  search: { placeholder: "搜尋筆記…", clear: "清空搜尋", noResults: "沒有符合的筆記" },
  emptyState: "還沒有可打開的筆記",
};
