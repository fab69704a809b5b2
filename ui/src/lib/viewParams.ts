// The window's view, read once from the page's query string. Only `view` decides
// which surface a window shows; the window label plays no part.

export type ViewParams =
  | { view: "main" }
  | { view: "notepad"; noteId?: string }
  | { view: "reminder" }
  | { view: "reminder-picker"; todoId?: string }
  | { view: "tile"; todo: true }
  | { view: "tile"; noteId?: string; edit?: boolean }
  | { view: "calendar" }
  | { view: "todo-editor"; date?: string; todoId?: string; endDate?: string };

export function parseViewParams(search: string = window.location.search): ViewParams {
  const q = new URLSearchParams(search);
  const optional = <K extends string>(key: K, name: string = key): { [P in K]?: string } => {
    const value = q.get(name);
    return (value === null ? {} : { [key]: value }) as { [P in K]?: string };
  };
  switch (q.get("view")) {
    case "notepad":
      return { view: "notepad", ...optional("noteId") };
    case "reminder":
      return { view: "reminder" };
    case "reminder-picker":
      return { view: "reminder-picker", ...optional("todoId") };
    case "tile":
      if (q.get("todo") === "1") return { view: "tile", todo: true };
      return q.get("edit") === "1" ? { view: "tile", ...optional("noteId"), edit: true } : { view: "tile", ...optional("noteId") };
    case "calendar":
      return { view: "calendar" };
    case "todo-editor":
      return { view: "todo-editor", ...optional("date"), ...optional("todoId"), ...optional("endDate") };
    default:
      return { view: "main" };
  }
}
