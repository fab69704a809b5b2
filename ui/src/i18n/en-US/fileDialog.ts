export default {
  folderTitle: "Choose a folder",
  choose: "Choose",
  importTitle: "Import a note",
  open: "Open",
  exportTitle: "Export the note",
  save: "Save",
  markdownFiles: "Markdown files",
  textFiles: "Text files",
  noteFiles: "Note files",
  saveDialogFailed: "The save dialog could not be opened",
  avatarTitle: "Choose an avatar",
  pictures: "Pictures",
};
