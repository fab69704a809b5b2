export default {
  category: { uncategorized: "Uncategorized" },
  sidebar: { searchPlaceholder: "Search notes…" },
};
