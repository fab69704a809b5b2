// Measures of the rich text editor: the width of an image being resized, the image
// tools' box and the placement of its toolbar popups. Pure functions.

/** The content width of a surface: its client width without horizontal padding, at least 60. */
export function surfaceContentWidth(clientWidth: number, paddingLeft: number, paddingRight: number): number {
  return Math.max(60, Math.round(clientWidth - paddingLeft - paddingRight));
}

/** The width of an image being resized: at least 60 and at most the content width. */
export function clampImageWidth(startWidth: number, delta: number, contentWidth: number): number {
  return Math.max(60, Math.min(Math.max(60, Math.floor(contentWidth)), Math.round(startWidth + delta)));
}

/** Where a toolbar popup opens: below the button, or above it when it would leave the window. */
export function placeEditorPopup(
  button: { left: number; top: number; bottom: number },
  popup: { width: number; height: number },
  viewport: { width: number; height: number },
): { left: number; top: number } {
  const left = Math.max(8, Math.min(button.left, viewport.width - popup.width - 8));
  let top = button.bottom + 4;
  if (top + popup.height > viewport.height - 8) top = Math.max(8, button.top - popup.height - 4);
  return { left, top };
}

/** The image tools' box kept within the surface: y in [2, height − 20], x in [0, width − 20]. */
export function clampToolBox(
  box: { top: number; left: number; width: number; height: number },
  surface: { width: number; height: number; scrollTop: number },
): { top: number; left: number; width: number; height: number } {
  const maxTop = surface.height - 20;
  const top = Math.min(Math.max(2, box.top - surface.scrollTop), Math.max(2, maxTop)) + surface.scrollTop;
  const left = Math.min(Math.max(0, box.left), Math.max(0, surface.width - 20));
  return { top, left, width: box.width, height: box.height };
}
