// Texts of the desktop tiles.
export default { empty: "空" };
