export default { title: "關於", closeTitle: "關閉關於", productName: "青禾筆記", summary: "輕量、優雅、現代化的本地便簽工具", forkedFrom: "魔改於開源軟件素舟", projectLinkLabel: "項目鏈接：", license: "許可證" };
