export default {
  productName: "青禾筆記",
};
