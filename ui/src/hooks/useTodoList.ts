import { useCallback, useEffect, useRef, useState } from "react";
import { listTodos, type TodoItem } from "../api/todos";
import { listen } from "../bridge";

/**
 * The todos of the host, read at mount and again on `todos-changed` (and on
 * `sync://finished`, which also runs `onSynced`). A failed read keeps the list
 * shown before; `error` holds the failure of the last read, null after a good one.
 */
export function useTodoList(onSynced?: () => void) {
  const [todos, setTodos] = useState<TodoItem[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const synced = useRef(onSynced);
  synced.current = onSynced;
  const generation = useRef(0);

  const reload = useCallback(async () => {
    const mine = ++generation.current;
    try {
      const list = await listTodos();
      if (mine !== generation.current) return;
      setTodos(list);
      setError(null);
    } catch (e) {
      if (mine === generation.current) setError(e);
    } finally {
      if (mine === generation.current) setLoaded(true);
    }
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
