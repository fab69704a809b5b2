import { useCallback, useEffect, useRef, useState } from "react";
import { listTodos, type TodoItem } from "../api/todos";
import { listen } from "../bridge";

/**
 * The todos of the host, read at mount and again on `todos-changed` (and on
 * `sync://finished`, which also runs `onSynced`). A failed read keeps the list
 * shown before; `error` holds the failure of the last read, null after a good one.
 * One read runs at a time: the changes announced while it runs are read once more
 * after it, so a burst of changes (hundreds of reminders recorded at once) costs
 * two reads of the whole list, not one per change.
 */
export function useTodoList(onSynced?: () => void) {
  const [todos, setTodos] = useState<TodoItem[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const synced = useRef(onSynced);
  synced.current = onSynced;
  const running = useRef<Promise<void> | null>(null);
  const again = useRef(false);

  const reload = useCallback((): Promise<void> => {
    if (running.current) {
      again.current = true;
      return running.current;
    }
    const run = async () => {
      do {
        again.current = false;
        try {
          setTodos(await listTodos());
          setError(null);
        } catch (e) {
          setError(e);
        } finally {
          setLoaded(true);
        }
      } while (again.current);
    };
    running.current = run().finally(() => {
      running.current = null;
    });
    return running.current;
  }, []);

  useEffect(() => {
    void reload();
    const offs: Promise<() => void>[] = [
      listen("todos-changed", () => void reload()),
      listen("sync://finished", () => {
        synced.current?.();
        void reload();
      }),
    ];
    return () => {
      for (const off of offs) void off.then((f) => f()).catch(() => undefined);
    };
  }, [reload]);

  return { todos, loaded, error, reload, setTodos };
}
