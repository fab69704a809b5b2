// The dialog that shows the questions of askConfirm, one at a time, with "取消" and
// "确定" in the interface's language. Escape or a press outside the card cancels.

import { useEffect, useState } from "react";
import { subscribeConfirms, type ConfirmRequest } from "../lib/confirm";
import { DialogActions, DialogOverlay } from "./main/Dialog";

export function ConfirmHost() {
  const [queue, setQueue] = useState<ConfirmRequest[]>([]);
  useEffect(() => subscribeConfirms((request) => setQueue((q) => [...q, request])), []);
  const current = queue[0];

  const answer = (yes: boolean) => {
    if (!current) return;
    current.answer(yes);
    setQueue((q) => q.slice(1));
  };

  useEffect(() => {
    if (!current) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        current.answer(false);
        setQueue((q) => q.slice(1));
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [current]);

  if (!current) return null;
  return (
    <DialogOverlay attribute="data-confirm-dialog" cardClassName="w-[320px] rounded-2xl bg-cloud p-4 shadow-xl" onDismiss={() => answer(false)}>
      <p className="whitespace-pre-wrap text-13 text-ink" data-confirm-message="">
        {current.message}
      </p>
      <div className="mt-4 flex justify-end gap-2">
        <DialogActions onCancel={() => answer(false)} onConfirm={() => answer(true)} data-confirm-yes="" />
      </div>
    </DialogOverlay>
  );
}
