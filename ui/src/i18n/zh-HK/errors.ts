export default {
  unsupportedFile: "只支援匯入 .md / .txt 檔案",
  categoryNameEmpty: "分類名稱不能為空",
  categoryNameInvalidChars: "分類名稱不能包含特殊字元",
  categoryNotFound: "分類「{{category}}」不存在",
  categoryAlreadyExists: "分類「{{category}}」已存在",
  noteNotFound: "找不到該筆記",
  duplicateShortcut: "顯示/隱藏視窗快捷鍵不能與呼出小窗快捷鍵重複",
  unsupportedShortcut: "{{field}} 設定無效",
  unsupportedShortcutGeneric: "快捷鍵設定無效",
  desktopConfig: "桌面設定更新失敗",
  noPool: "便籤視窗池尚未初始化",
};
