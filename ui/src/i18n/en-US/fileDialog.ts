export default { folderTitle: "Choose a folder", choose: "Choose", importTitle: "Import a note", open: "Open", exportTitle: "Export the note", save: "Save" };
