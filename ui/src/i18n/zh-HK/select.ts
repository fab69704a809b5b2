export default { count: "已選擇 {{count}} 項", allCancel: "取消全選", all: "全選", exit: "退出多選" };
