export default {
  delete: "删除笔记",
  export: "导出",
  moveToCategory: "移动到分类…",
  exported: "已导出：{{path}}",
  exportWriteFailed: "写入失败",
};
