// The pieces the dialogs of the main window share: the dimmed overlay that closes
// the dialog on a press outside its card, and the "取消" / confirm button pair.

import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";

type DataAttribute = `data-${string}`;

export function DialogOverlay({
  attribute,
  cardClassName,
  onDismiss,
  children,
}: {
  /** The data attribute that names the dialog, set to "" on the overlay. */
  attribute: DataAttribute;
  cardClassName: string;
  onDismiss(): void;
  children: ReactNode;
}) {
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/20" onMouseDown={onDismiss} {...{ [attribute]: "" }}>
      <div className={cardClassName} onMouseDown={(e) => e.stopPropagation()}>
        {children}
      </div>
    </div>
  );
}

/** "取消" and the confirm button (labelled "确定" unless told otherwise); data attributes go on the confirm button. */
export function DialogActions({
  onCancel,
  onConfirm,
  disabled,
  confirmLabel,
  ...rest
}: {
  onCancel(): void;
  onConfirm(): void;
  /** Disables the confirm button. */
  disabled?: boolean;
  confirmLabel?: string;
  [data: DataAttribute]: string;
}) {
  const { t } = useTranslation();
  return (
    <>
      <button type="button" onClick={onCancel} className="rounded-lg px-3 py-1 text-12 text-ink-soft hover:bg-paper-deep/60">
        {t("common.cancel", { defaultValue: "取消" })}
      </button>
      <button
        type="button"
        disabled={disabled}
        {...rest}
        onClick={onConfirm}
        className="rounded-lg bg-bamboo px-3 py-1 text-12 text-white disabled:opacity-40"
      >
        {confirmLabel ?? t("common.confirm", { defaultValue: "确定" })}
      </button>
    </>
  );
}
