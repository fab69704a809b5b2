export default {
  operationFailed: "操作失败",
  wordCount: "{{count}} 字",
  externalFileCount: "{{count}} 个外部文件",
};
