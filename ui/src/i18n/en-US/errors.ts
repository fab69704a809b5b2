export default {
  unsupportedFile: "Only .md and .txt files can be imported",
  categoryNameEmpty: "Category name cannot be empty",
  categoryNameInvalidChars: "Category name cannot contain special characters",
  categoryNotFound: "Category “{{category}}” does not exist",
  categoryAlreadyExists: "Category “{{category}}” already exists",
  noteNotFound: "Note not found",
  duplicateShortcut: "The show/hide window shortcut cannot be the same as the quick window shortcut",
  unsupportedShortcut: "{{field}} configuration is invalid",
  unsupportedShortcutGeneric: "Invalid shortcut configuration",
  desktopConfig: "Failed to update the desktop settings",
  noPool: "The notepad window pool is not initialized yet",
};
