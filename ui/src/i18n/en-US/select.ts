export default { count: "{{count}} selected", allCancel: "Deselect all", all: "Select all", exit: "Exit selection" };
