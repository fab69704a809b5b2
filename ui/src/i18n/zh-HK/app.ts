export default { name: "青禾筆記" };
