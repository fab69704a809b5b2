// Texts of the desktop tiles: the empty card, the frame's buttons and the layer menu.
export default {
  empty: "Empty",
  capsuleCollapse: "Fold into a capsule",
  unpin: "Unpin from desktop",
  layer: { menu: "Layer order", bottom: "Keep at bottom", top: "Keep on top", defaultShort: "Default" },
};
