export default {
  back: "返回",
  blankNote: "空白筆記",
  cancel: "取消",
  delete: "刪除",
  untitledNote: "無標題筆記",
  untitledFile: "未命名檔案",
  operationFailed: "操作失敗",
  wordCountUnit: "字",
  wordCount: "{{count}} 字",
  externalFileCount: "{{count}} 個外部檔案",
  save: "儲存",
};
