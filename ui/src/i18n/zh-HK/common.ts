export default {
  operationFailed: "操作失敗",
  wordCount: "{{count}} 字",
  externalFileCount: "{{count}} 個外部檔案",
};
