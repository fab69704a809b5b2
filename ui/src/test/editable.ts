// An editable area for tests, filled with the given markup and attached to the page.
export function mountEditable(html: string): HTMLDivElement {
  const root = document.createElement("div");
  root.setAttribute("contenteditable", "true");
  root.innerHTML = html;
  document.body.append(root);
  return root;
}
