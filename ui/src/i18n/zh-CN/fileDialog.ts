export default {
  folderTitle: "选择文件夹",
  choose: "选择",
  importTitle: "导入笔记",
  open: "打开",
  exportTitle: "导出笔记",
  save: "保存",
  markdownFiles: "Markdown 文件",
  textFiles: "文本文件",
  noteFiles: "笔记文件",
  saveDialogFailed: "打不开保存对话框",
  avatarTitle: "选择头像",
  pictures: "图片",
};
