export default {
  folderTitle: "選擇資料夾",
  choose: "選擇",
  importTitle: "匯入筆記",
  open: "開啟",
  exportTitle: "匯出筆記",
  save: "儲存",
  markdownFiles: "Markdown 檔案",
  textFiles: "文字檔案",
  noteFiles: "筆記檔案",
  saveDialogFailed: "無法開啟儲存對話框",
  avatarTitle: "選擇頭像",
  pictures: "圖片",
};
