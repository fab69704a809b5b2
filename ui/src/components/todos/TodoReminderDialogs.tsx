// The todo panel's reminder dialogs: the exact date and time for the quick-create
// card or for a menu's targets, and the quick offsets for a menu's targets.

import { createPortal } from "react-dom";
import type { TodoItem } from "../../api/todos";
import { preloadable } from "../preloadable";
import { QuickReminderDialog } from "./QuickReminderDialog";
import type { TodoActions } from "./useTodoActions";
import type { CardReminder } from "./useQuickCreate";

// The date dialog (with the lunar calendar's tables) is fetched when it first opens.
const ReminderDialog = preloadable(() => import("./ReminderDialog").then((m) => m.ReminderDialog)).Component;

export type ReminderTarget = { kind: "exact" | "quick"; todo: TodoItem; targets: string[] } | { kind: "create" };

export interface TodoReminderDialogsProps {
  target: ReminderTarget;
  cardText: string;
  cardReminder: CardReminder;
  onCardReminder(r: CardReminder): void;
  actions: Pick<TodoActions, "setReminderOf" | "clearReminderOf">;
  onDone(): void;
}

export function TodoReminderDialogs({ target, cardText, cardReminder, onCardReminder, actions, onDone }: TodoReminderDialogsProps) {
  let dialog;
  if (target.kind === "create") {
    dialog = (
      <ReminderDialog
        todoText={cardText}
        initial={cardReminder?.time ?? null}
        initialRepeat={cardReminder?.rule ?? null}
        onCancel={onDone}
        onClear={() => {
          onCardReminder(null);
          onDone();
        }}
        onConfirm={(time, rule) => {
          onCardReminder({ time, rule });
          onDone();
        }}
      />
    );
  } else if (target.kind === "exact") {
    dialog = (
      <ReminderDialog
        todoText={target.todo.text}
        initial={target.todo.remindAt}
        initialRepeat={target.todo.remindRepeat}
        onCancel={onDone}
        onClear={() => {
          onDone();
          void actions.clearReminderOf(target.targets);
        }}
        onConfirm={(time, rule) => {
          onDone();
          void actions.setReminderOf(target.targets, time, rule);
        }}
      />
    );
  } else {
    dialog = (
      <QuickReminderDialog
        todoText={target.todo.text}
        onCancel={onDone}
        onConfirm={(time, rule) => {
          onDone();
          void actions.setReminderOf(target.targets, time, rule);
        }}
      />
    );
  }
  return createPortal(dialog, document.body);
}
