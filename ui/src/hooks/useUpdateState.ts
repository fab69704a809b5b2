// The update state the main window follows: read when it starts, replaced by the
// state the host sends with its update events, and read again after an error
// event. No view shows it yet; failures only reach the console.

import { useEffect, useRef } from "react";
import { type UpdateStateView, updateStatus } from "../api/commands";
import { listen, type UnlistenFn } from "../bridge";

const STATE_EVENTS = ["update://checking", "update://checked", "update://download-finished", "update://install-finished"];

export function useUpdateState(): { current: UpdateStateView | null } {
  const state = useRef<UpdateStateView | null>(null);
  useEffect(() => {
    let disposed = false;
    const stops: UnlistenFn[] = [];
    const refresh = (failure: string) =>
      updateStatus()
        .then((s) => {
          if (!disposed) state.current = s;
        })
        .catch((e) => console.error(failure, e));

    refresh("failed to load update status");
    const bind = async () => {
      for (const event of STATE_EVENTS) {
        stops.push(
          await listen<UpdateStateView>(event, (payload) => {
            state.current = payload;
          }),
        );
      }
      stops.push(await listen("update://error", () => void refresh("failed to refresh update status after error event")));
      stops.push(
        await listen("update://auto-check-error", (payload) => {
          console.error("automatic update check failed", payload);
          void refresh("failed to refresh update status after automatic check error");
        }),
      );
    };
    const dispose = () => {
      try {
        for (const stop of stops.splice(0)) stop();
      } catch (e) {
        console.error("failed to dispose update event listeners", e);
      }
    };
    bind()
      .then(() => {
        if (disposed) dispose();
      })
      .catch((e) => {
        console.error("failed to bind update event listeners", e);
        dispose();
      });
    return () => {
      disposed = true;
      dispose();
    };
  }, []);
  return state;
}

/** Follows the update state for the main window; renders nothing. */
export function UpdateStateFollower() {
  useUpdateState();
  return null;
}
