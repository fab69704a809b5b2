export default {
  productName: "青禾笔记",
};
