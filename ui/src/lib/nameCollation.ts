// Names in the sidebar's and the todo list's name orders compare as Chinese
// (zh-Hans-CN) collation does. The collator is made at the first comparison:
// opening ICU's collation data costs the page memory that the default orders
// (by time, or manual) never need.

let collator: Intl.Collator | null = null;

/** Negative when `a` sorts before `b` by name. */
export function compareNames(a: string, b: string): number {
  collator ??= new Intl.Collator("zh-Hans-CN");
  return collator.compare(a, b);
}
