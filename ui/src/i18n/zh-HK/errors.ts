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
  os: {
    notFound: "找不到檔案或資料夾",
    permissionDenied: "沒有權限存取這個檔案或資料夾",
    diskFull: "磁碟空間已滿，請騰出空間後再試",
    readOnly: "這個位置是唯讀的，無法寫入",
    quotaExceeded: "已超出磁碟配額，請騰出空間後再試",
  },
  syncNotConfigured: {
    cloud: "還沒有設定同步：請先在「設定 → 資料同步」裡登入青禾雲帳號",
    webdav: "還沒有設定同步：請在「設定 → 資料同步」裡填寫堅果雲帳號",
  },
};
