export default { delete: "Delete note", export: "Export", moveToCategory: "Move to category…" };
