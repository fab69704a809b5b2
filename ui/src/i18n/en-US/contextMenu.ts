export default {
  edit: { cut: "Cut", copy: "Copy", paste: "Paste", selectAll: "Select All" },
};
