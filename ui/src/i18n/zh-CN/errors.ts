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
  os: {
    notFound: "找不到文件或文件夹",
    permissionDenied: "没有权限访问这个文件或文件夹",
    diskFull: "磁盘空间已满，请腾出空间后再试",
    readOnly: "这个位置是只读的，无法写入",
    quotaExceeded: "已超出磁盘配额，请腾出空间后再试",
  },
  syncNotConfigured: {
    cloud: "还没有配置同步：请先在「设置 → 数据同步」里登录青禾云账号",
    webdav: "还没有配置同步：请在「设置 → 数据同步」里填写坚果云账号",
  },
};
