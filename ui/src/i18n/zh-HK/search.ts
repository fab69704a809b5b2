export default { prev: "上一個", next: "下一個", clear: "清除搜尋" };
