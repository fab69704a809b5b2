export default {
  edit: { cut: "剪切", copy: "复制", paste: "粘贴", selectAll: "全选" },
};
