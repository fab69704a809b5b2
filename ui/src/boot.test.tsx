import { describe, expect, test, vi } from "vitest";

vi.mock("./api/commands", () => ({ configGet: vi.fn(async () => ({})) }));
vi.mock("./api/prefsMirror", () => ({ reconcileUiPrefs: vi.fn(async () => false) }));

import { bootInterface } from "./boot";

describe("bootInterface", () => {
  test("stops at once without a root element", () => {
    document.body.innerHTML = "";
    expect(() => bootInterface()).toThrow("Missing root element");
  });
});
