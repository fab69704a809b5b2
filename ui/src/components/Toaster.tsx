import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { appendToast, DEFAULT_TOAST_MS, subscribeToasts, TOAST_LEAVE_MS, type Toast, type ToastType } from "../lib/toast";

function ToastIcon({ type }: { type: ToastType }) {
  const common = { width: 16, height: 16, viewBox: "0 0 24 24", fill: "none", strokeWidth: 2, "aria-hidden": true } as const;
  if (type === "warning") {
    return (
      <svg {...common} stroke="#d97706">
        <path d="M12 3 2 21h20L12 3z" strokeLinejoin="round" />
        <path d="M12 10v5M12 18h.01" strokeLinecap="round" />
      </svg>
    );
  }
  if (type === "info") {
    return (
      <svg {...common} stroke="var(--color-ink-faint)">
        <circle cx="12" cy="12" r="9" />
        <path d="M12 11v6M12 7.5h.01" strokeLinecap="round" />
      </svg>
    );
  }
  return (
    <svg {...common} stroke="#dc2626">
      <circle cx="12" cy="12" r="9" />
      <path d="m9 9 6 6m0-6-6 6" strokeLinecap="round" />
    </svg>
  );
}

interface Kept extends Toast {
  leaving?: boolean;
}

/** Shows the window's toasts: at most five, top right, or centred when one asks for it. */
export function Toaster() {
  const { t } = useTranslation();
  const [toasts, setToasts] = useState<Kept[]>([]);
  const timers = useRef(new Map<number, ReturnType<typeof setTimeout>>());
  const closeRef = useRef<(id: number) => void>(() => {});

  useEffect(() => {
    const pending = timers.current;
    const leave = (id: number) => {
      setToasts((list) => list.map((toast) => (toast.id === id ? { ...toast, leaving: true } : toast)));
      pending.set(
        id,
        setTimeout(() => {
          pending.delete(id);
          setToasts((list) => list.filter((toast) => toast.id !== id));
        }, TOAST_LEAVE_MS),
      );
    };
    const unsubscribe = subscribeToasts((toast) => {
      setToasts((list) => appendToast(list, toast));
      pending.set(toast.id, setTimeout(() => leave(toast.id), toast.duration ?? DEFAULT_TOAST_MS));
    });
    closeRef.current = (id) => {
      clearTimeout(pending.get(id));
      leave(id);
    };
    return () => {
      unsubscribe();
      pending.forEach((timer) => clearTimeout(timer));
      pending.clear();
    };
  }, []);

  if (toasts.length === 0) return null;
  const centred = toasts.some((toast) => toast.center);
  return (
    <div
      data-toaster=""
      className={
        centred
          ? "pointer-events-none fixed inset-0 z-[10001] flex flex-col items-center justify-center gap-2"
          : "pointer-events-none fixed top-12 right-4 z-[10001] flex flex-col items-end gap-2"
      }
    >
      {toasts.map((toast) => (
        <div
          key={toast.id}
          role="alert"
          data-toast-type={toast.type}
          data-leaving={toast.leaving ? "true" : undefined}
          className="zv-toast pointer-events-auto flex items-start gap-2 text-ink"
        >
          <span className="mt-px shrink-0">
            <ToastIcon type={toast.type} />
          </span>
          <span className="min-w-0 flex-1 text-12-5 leading-snug break-words whitespace-pre-wrap">{toast.message}</span>
          <button
            type="button"
            aria-label={t("common.close", { defaultValue: "关闭" })}
            className="shrink-0 rounded p-0.5 text-ink-faint hover:bg-paper-deep hover:text-ink"
            onClick={() => closeRef.current(toast.id)}
          >
            <svg width="12" height="12" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2.5" aria-hidden>
              <path d="m6 6 12 12M18 6 6 18" strokeLinecap="round" />
            </svg>
          </button>
        </div>
      ))}
    </div>
  );
}
