// Texts of the desktop tiles.
export default { empty: "Empty" };
