export default {
  delete: "Delete note",
  export: "Export",
  moveToCategory: "Move to category…",
  exported: "Exported: {{path}}",
  exportWriteFailed: "The file could not be written",
};
