export default {
  edit: { cut: "剪下", copy: "複製", paste: "貼上", selectAll: "全選" },
};
