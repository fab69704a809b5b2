// Collects the toasts a test file's components show: listens from the start of the
// file and empties the list before each test.
import { beforeAll, beforeEach } from "vitest";
import { subscribeToasts, type Toast } from "../lib/toast";

export function recordToasts(): Toast[] {
  const toasts: Toast[] = [];
  beforeAll(() => {
    subscribeToasts((t) => toasts.push(t));
  });
  beforeEach(() => {
    toasts.length = 0;
  });
  return toasts;
}
