export default {
  back: "Back",
  blankNote: "Blank note",
  cancel: "Cancel",
  delete: "Delete",
  untitledNote: "Untitled note",
  untitledFile: "Untitled file",
  operationFailed: "Operation failed",
  wordCount: "{{count}} characters",
  externalFileCount: "{{count}} external file(s)",
  close: "Close",
  confirm: "OK",
  save: "Save",
};
