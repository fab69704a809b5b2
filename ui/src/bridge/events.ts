// The page's event listeners. The host sends every event meant for this window;
// the registry hands each to the listeners of its name, in the order they were
// added. A listener that throws does not stop the others.

import type { BridgeMessage } from "./protocol";

export interface BridgeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type EventHandler<T> = (payload: T, event: BridgeEvent<T>) => void;

export class EventRegistry {
  private nextId = 1;
  private readonly handlers = new Map<number, { event: string; handler: EventHandler<unknown> }>();

  add<T>(event: string, handler: EventHandler<T>): number {
    const id = this.nextId++;
    this.handlers.set(id, { event, handler: handler as EventHandler<unknown> });
    return id;
  }

  remove(id: number): void {
    this.handlers.delete(id);
  }

  dispatch(message: BridgeMessage): void {
    for (const [id, entry] of [...this.handlers]) {
      if (entry.event !== message.event || !this.handlers.has(id)) continue;
      try {
        entry.handler(message.payload, { event: message.event, id, payload: message.payload });
      } catch (error) {
        console.error(`listener of ${message.event} failed`, error);
      }
    }
  }

  count(event: string): number {
    let n = 0;
    for (const entry of this.handlers.values()) if (entry.event === event) n++;
    return n;
  }
}
