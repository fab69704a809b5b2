export default { count: "已选择 {{count}} 项", allCancel: "取消全选", all: "全选", exit: "退出多选" };
