export default { prev: "上一个", next: "下一个", clear: "清空搜索" };
