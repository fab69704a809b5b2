// jsdom has no editing commands: tests of the editors give the document ones that
// succeed (or record what they were asked) and read every format state as off.
type ExecCommand = (name: string, ui?: boolean, value?: string) => boolean;

export function stubEditingCommands(execCommand: ExecCommand = () => true): void {
  Object.assign(document, { execCommand, queryCommandState: () => false });
}

export function removeEditingCommands(): void {
  Reflect.deleteProperty(document, "execCommand");
  Reflect.deleteProperty(document, "queryCommandState");
}
