export default { delete: "刪除筆記", export: "匯出", moveToCategory: "移動到分類…" };
