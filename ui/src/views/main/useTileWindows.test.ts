import { act, renderHook } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import type { NoteSession } from "../../session/noteSession";

const host = vi.hoisted(() => ({ open: [] as string[], listeners: new Map<string, (payload: unknown) => void>() }));
vi.mock("../../api/mainWindow", () => ({
  listOpenNoteTiles: vi.fn(async () => [...host.open]),
  toggleTileWindow: vi.fn(),
}));
vi.mock("../../bridge", () => ({
  listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
    host.listeners.set(event, handler);
    return () => undefined;
  }),
}));

import { useTileWindows } from "./useTileWindows";

test("a read of the open tiles keeps the set while the same tiles are open, and takes a changed one", async () => {
  host.open = ["n1", "n2"];
  const { result } = renderHook(() => useTileWindows({} as NoteSession));
  await act(async () => undefined);
  const first = result.current.openTiles;
  expect([...first]).toEqual(["n1", "n2"]);

  // The start-up reads them again once the restored tiles opened: the same tiles, in another order.
  host.open = ["n2", "n1"];
  await act(() => result.current.seed());
  expect(result.current.openTiles).toBe(first);

  for (const open of [["n1"], ["n1", "n3"], []]) {
    host.open = open;
    await act(() => result.current.seed());
    expect([...result.current.openTiles].sort()).toEqual(open);
  }
});

test("a tile that closed because another note's tile took its place leaves that tile in the set", async () => {
  host.open = ["old"];
  const { result } = renderHook(() => useTileWindows({} as NoteSession));
  await act(async () => undefined);
  expect([...result.current.openTiles]).toEqual(["old"]);
  host.open = ["made"];
  await act(async () => host.listeners.get("tile-window-closed")!("old"));
  expect([...result.current.openTiles]).toEqual(["made"]);
});
