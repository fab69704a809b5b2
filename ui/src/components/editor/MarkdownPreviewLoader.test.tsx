import { act, render, screen } from "@testing-library/react";
import { useState } from "react";
import { expect, test, vi } from "vitest";
import { LazyMarkdownPreview } from "./MarkdownPreviewLoader";

const rendered: string[] = [];
vi.mock("./MarkdownPreview", () => ({
  default: (props: { content: string }) => {
    rendered.push(props.content);
    return <div data-preview="">{props.content}</div>;
  },
}));

test("the preview renders again for new props only, not for every render of its window", async () => {
  let setTick: (n: number) => void = () => {};
  let setContent: (c: string) => void = () => {};
  function Window() {
    const [tick, setT] = useState(0);
    const [content, setC] = useState("# one");
    setTick = setT;
    setContent = setC;
    return (
      <div data-tick={tick}>
        <LazyMarkdownPreview content={content} fontSize={14} renderHtml imageBaseDir={null} />
      </div>
    );
  }
  render(<Window />);
  await screen.findByText("# one");
  const before = rendered.length;
  await act(async () => setTick(1));
  await act(async () => setTick(2));
  expect(rendered.length).toBe(before);
  await act(async () => setContent("# two"));
  expect(await screen.findByText("# two")).toBeTruthy();
  expect(rendered.slice(before)).toEqual(["# two"]);
});
