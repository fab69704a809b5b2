export default { title: "关于", closeTitle: "关闭关于", productName: "青禾笔记", summary: "轻量、优雅、现代化的本地便签工具", forkedFrom: "魔改于开源软件素舟", projectLinkLabel: "项目链接：", license: "许可证" };
