// Texts of the desktop tiles. The frame's buttons and the layer menu read the same in
// every language.
export default {
  empty: "空",
  capsuleCollapse: "收成胶囊",
  unpin: "取消钉屏",
  layer: { menu: "图层排列", bottom: "置于底层", top: "置于顶层", defaultShort: "默认" },
};
