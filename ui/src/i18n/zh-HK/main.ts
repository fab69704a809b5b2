export default {
  category: { uncategorized: "未分類" },
  sidebar: { searchPlaceholder: "搜尋筆記…" },
};
