export default {
  back: "Back",
  blankNote: "Blank note",
  cancel: "Cancel",
  delete: "Delete",
  untitledNote: "Untitled note",
  untitledFile: "Untitled file",
  operationFailed: "Operation failed",
  wordCountUnit: "chars",
  wordCount: "{{count}} characters",
  externalFileCount: "{{count}} external file(s)",
  save: "Save",
};
