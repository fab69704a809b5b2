export default { restored: "已恢复到笔记栏", title: "回收站", close: "关闭回收站", hint: "这里是最近删除的 {{count}} 篇笔记，右键可恢复。", empty: "回收站是空的", confirm: "把「{{title}}」恢复到笔记栏？", restore: "恢复" };
