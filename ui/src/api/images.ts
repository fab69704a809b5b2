// Host commands for note pictures: storing one from its bytes (the raw-body form of
// images_save, headers x-note-id and x-image-ext) and reading one back as bytes.
export { imagesRead, imagesSave, imagesSaveFromPath } from "./commands";
