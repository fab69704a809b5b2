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
  os: {
    notFound: "The file or folder was not found",
    permissionDenied: "No permission to access this file or folder",
    diskFull: "The disk is full. Free some space and try again",
    readOnly: "This location is read-only and cannot be written",
    quotaExceeded: "The disk quota is exceeded. Free some space and try again",
  },
  syncNotConfigured: {
    cloud: "Sync is not set up yet: log in to your cloud account under Settings → Data sync first",
    webdav: "Sync is not set up yet: enter your WebDAV account under Settings → Data sync",
  },
};
