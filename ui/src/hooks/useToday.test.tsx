import { act, renderHook } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import { useToday } from "./useToday";

const zoneBefore = process.env.TZ;
afterEach(() => {
  vi.useRealTimers();
  if (zoneBefore === undefined) delete process.env.TZ;
  else process.env.TZ = zoneBefore;
});

// Each change moves the wall clock without running any timer, as a suspended machine
// (whose timers count only the time awake), a clock set by hand or a new time zone does.
// Local times are built once the zone is set, whatever zone the test run started in.
test.each([
  ["suspended across midnight", "Europe/Berlin", () => new Date(2026, 2, 5, 22, 0), () => vi.setSystemTime(new Date(2026, 2, 6, 7, 30)), "2026-03-06"],
  ["the clock set forward a day", "Europe/Berlin", () => new Date(2026, 2, 5, 10, 0), () => vi.setSystemTime(new Date(2026, 2, 6, 10, 0)), "2026-03-06"],
  ["the clock set back over midnight", "Europe/Berlin", () => new Date(2026, 2, 6, 0, 10), () => vi.setSystemTime(new Date(2026, 2, 5, 23, 50)), "2026-03-05"],
  ["the time zone changed to one a day behind", "Pacific/Kiritimati", () => new Date("2026-03-05T20:00:00Z"), () => void (process.env.TZ = "Pacific/Pago_Pago"), "2026-03-05"],
])("today follows %s within a minute", async (_name, zone, start, change, want) => {
  process.env.TZ = zone;
  vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  vi.setSystemTime(start());
  const { result, unmount } = renderHook(() => useToday());
  const before = result.current;
  change();
  await act(async () => void (await vi.advanceTimersByTimeAsync(60_000)));
  expect([before === want, result.current]).toEqual([false, want]);
  unmount();
});
