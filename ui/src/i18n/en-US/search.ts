export default { prev: "Previous", next: "Next", clear: "Clear search" };
