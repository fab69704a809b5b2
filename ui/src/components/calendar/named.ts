/** The tooltip and the accessible name of a button whose content is a glyph ("‹", "×"...). */
export const named = (text: string) => ({ title: text, "aria-label": text });
