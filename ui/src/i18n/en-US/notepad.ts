export default {
  tab: { new: "New", edit: "Edit", open: "Open" },
  tooltip: { pinToTile: "Pin as tile", close: "Close", openInEditor: "Open in editor" },
  placeholder: { title: "Title (optional)", content: "Write something…" },
  button: { clear: "Clear" },
  status: { empty: "Empty", opened: "Opened", saved: "Saved", unsaved: "Unsaved", saveFailed: "Save failed" },
  search: { placeholder: "Search notes…", clear: "Clear search", noResults: "No matching notes" },
  emptyState: "No notes to open yet",
};
