export default {
  unsupportedFile: "只支持导入 .md / .txt 文件",
  categoryNameEmpty: "分类名不能为空",
  categoryNameInvalidChars: "分类名不能包含特殊字符",
  categoryNotFound: "分类「{{category}}」不存在",
  categoryAlreadyExists: "分类「{{category}}」已存在",
  noteNotFound: "找不到该笔记",
  duplicateShortcut: "显示/隐藏窗口快捷键不能与呼出小窗快捷键重复",
  unsupportedShortcut: "{{field}} 配置无效",
  unsupportedShortcutGeneric: "快捷键配置无效",
  desktopConfig: "桌面配置更新失败",
  noPool: "便签窗口池尚未初始化",
};
