// React saves the selection before every commit while an editable element has the
// focus, so that it can put it back should the commit move that element. For a
// content-editable element it walks all of its nodes to count text offsets: in a note
// of megabytes that is tens of milliseconds per commit, wherever in the window the
// commit happens. The rich-text surface is never moved by React, so there is nothing
// to put back. React tells an editable element by its `contentEditable` property,
// which nothing else here reads (the engine and the style sheets go by the attribute):
// on the surface that property answers "inherit".

/** Keeps React's commit from walking `element`'s text; its attribute stays as it is. */
export function hideFromReactSelection(element: HTMLElement): void {
  Object.defineProperty(element, "contentEditable", {
    configurable: true,
    get: () => "inherit",
    set: (value: string) => element.setAttribute("contenteditable", String(value)),
  });
}
