export default {
  operationFailed: "Operation failed",
  wordCount: "{{count}} characters",
  externalFileCount: "{{count}} external file(s)",
};
