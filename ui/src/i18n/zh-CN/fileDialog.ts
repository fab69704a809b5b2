export default { folderTitle: "选择文件夹", choose: "选择", importTitle: "导入笔记", open: "打开", exportTitle: "导出笔记", save: "保存" };
