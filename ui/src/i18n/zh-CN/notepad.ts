export default {
  tab: { new: "新建", edit: "编辑", open: "打开" },
  tooltip: { pinToTile: "转为磁贴", close: "关闭", openInEditor: "在编辑器中打开" },
  placeholder: { title: "标题（可选）", content: "写点什么……" },
  button: { clear: "清空" },
  status: { empty: "空", opened: "已打开", saved: "已保存", unsaved: "未保存", saveFailed: "保存失败" },
  search: { placeholder: "搜索笔记…", clear: "清空搜索", noResults: "没有匹配的笔记" },
  emptyState: "还没有可打开的笔记",
};
