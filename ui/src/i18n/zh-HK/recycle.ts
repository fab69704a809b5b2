export default { restored: "已恢復到筆記欄", title: "回收站", close: "關閉回收站", hint: "這裏是最近刪除的 {{count}} 篇筆記，右鍵可恢復。", empty: "回收站是空的", confirm: "把「{{title}}」恢復到筆記欄？", restore: "恢復" };
