export default {
  category: { uncategorized: "未分类" },
  sidebar: { searchPlaceholder: "搜索笔记…" },
};
