export default {
  delete: "刪除筆記",
  export: "匯出",
  moveToCategory: "移動到分類…",
  exported: "已匯出：{{path}}",
  exportWriteFailed: "寫入失敗",
};
