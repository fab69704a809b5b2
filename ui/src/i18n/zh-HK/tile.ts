// Texts of the desktop tiles: the empty card, the frame's buttons and the layer menu.
export default {
  empty: "空",
  capsuleCollapse: "收成膠囊",
  unpin: "取消釘屏",
  layer: { menu: "圖層排列", bottom: "置於底層", top: "置於頂層", defaultShort: "預設" },
};
