// Ticking a todo in the panel: a done one is reopened at once; an open one plays the
// done sound, is struck through for a moment and marked done after a short delay,
// then a repeating one gets its next instance. One tick at a time per todo; a tick
// still waiting is stored by the window's save hand-off.

import { useRef, useState } from "react";
import { createNextRepeatInstance, updateTodo, type TodoItem, type UpdateTodoRequest } from "../../api/todos";
import { playTodoDoneSound } from "../../lib/sounds";
import { storeAfter } from "../../session/openEdits";

const DONE_DELAY_MS = 500;
const STRIKE_MS = 600;

export function useTodoDone(
  todosRef: { readonly current: readonly TodoItem[] },
  update: (id: string, request: UpdateTodoRequest) => Promise<void>,
  replace: (updated: TodoItem) => void,
  fail: (error: unknown) => void,
) {
  const [striking, setStriking] = useState<ReadonlySet<string>>(new Set());
  const pending = useRef(new Set<string>());

  const toggleDone = (todo: TodoItem) => {
    if (pending.current.has(todo.id)) return;
    if (todo.done) {
      void update(todo.id, { done: false });
      return;
    }
    playTodoDoneSound();
    pending.current.add(todo.id);
    setStriking((s) => new Set(s).add(todo.id));
    // The save hand-off (a quit, the session's end) marks it done at once, or waits
    // for the store already on its way.
    storeAfter(DONE_DELAY_MS, async () => {
      try {
        replace(await updateTodo(todo.id, { done: true }));
        await createNextRepeatInstance(todo, todosRef.current);
      } catch (error) {
        fail(error);
      } finally {
        pending.current.delete(todo.id);
      }
    });
    setTimeout(
      () =>
        setStriking((s) => {
          const next = new Set(s);
          next.delete(todo.id);
          return next;
        }),
      STRIKE_MS,
    );
  };
  return { striking, toggleDone };
}
