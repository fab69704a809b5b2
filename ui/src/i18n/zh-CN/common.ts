export default {
  back: "返回",
  blankNote: "空白笔记",
  cancel: "取消",
  delete: "删除",
  untitledNote: "无标题笔记",
  untitledFile: "未命名文件",
  operationFailed: "操作失败",
  wordCountUnit: "字",
  wordCount: "{{count}} 字",
  externalFileCount: "{{count}} 个外部文件",
  save: "保存",
};
