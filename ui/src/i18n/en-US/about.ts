export default {
  title: "About",
  closeTitle: "Close about",
  productName: "青禾笔记",
  summary: "A light, elegant and modern local notes app",
  forkedFrom: "Reworked from the open-source Suzhou",
  projectLinkLabel: "Project: ",
  license: "License",
};
