// The note editors as their hosts mount them.
export { RichTextEditor, type RichTextEditorHandle, type RichTextEditorProps } from "./RichTextEditor";
export { MarkdownEditor, type MarkdownEditorProps, type MarkdownViewMode } from "./MarkdownEditor";
export { LazyMarkdownPreview as MarkdownPreview, type MarkdownPreviewProps } from "./MarkdownPreviewLoader";
export { ImageAnnotator, type ImageAnnotatorProps } from "./ImageAnnotator";
export { historyStepWithin } from "./editingEngine";
export {
  imageDisplaySrc,
  markdownImagesText,
  pictureFiles,
  richTextImagesHtml,
  storeImages,
  storePicturePaths,
  type PictureStore,
  type StoredImage,
} from "./imageIntake";
export {
  caretToPoint,
  handleMarkdownPaste,
  handleRichTextDragOver,
  handleRichTextDrop,
  handleRichTextPaste,
  insertMarkdownPictures,
  insertPictures,
  insertStoredPictures,
  type MarkdownIntakeHost,
  type RichTextIntakeHost,
} from "./notePaste";
