import { expect, test } from "vitest";
import { buildSyncGuideHtml } from "./syncGuide";

test("the sync guide is escaped note paragraphs with line breaks", () => {
  const html = buildSyncGuideHtml();
  expect(html.startsWith("<p>")).toBe(true);
  expect(html).toContain("WebDAV");
  expect(html).toContain("<br>");
  expect(html).not.toMatch(/<(?!\/?p>|br>)/);
});
