export default { name: "青禾笔记" };
