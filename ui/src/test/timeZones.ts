// Runs date tests under time zones that change to and from daylight-saving time,
// north and south of the equator. Node reads TZ again whenever it is assigned.

import { afterAll, beforeAll, describe } from "vitest";

export const DST_TIME_ZONES = ["America/New_York", "Europe/Berlin", "Australia/Sydney"] as const;

/** Declares `body` once per time zone of `DST_TIME_ZONES`, with TZ set while its tests run. */
export function describeInDstZones(name: string, body: (zone: string) => void) {
  describe.each(DST_TIME_ZONES)(`${name} (TZ=%s)`, (zone) => {
    const before = process.env.TZ;
    beforeAll(() => {
      process.env.TZ = zone;
    });
    afterAll(() => {
      if (before === undefined) delete process.env.TZ;
      else process.env.TZ = before;
    });
    body(zone);
  });
}
