// The avatar viewer: the avatar at 200 px with "取消" and "更改"; a click on the
// backdrop closes it.

import { useTranslation } from "react-i18next";
import { AccountAvatar } from "./AccountAvatar";

export function AvatarViewer({
  src,
  email,
  onClose,
  onChange,
}: {
  src: string | null;
  email: string;
  onClose(): void;
  /** "更改": the viewer closes and the change begins. */
  onChange(): void;
}) {
  const { t } = useTranslation();
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/40"
      onMouseDown={(e) => e.target === e.currentTarget && onClose()}
      data-avatar-viewer=""
    >
      <div className="flex flex-col items-center gap-4 rounded-xl bg-card p-5">
        <AccountAvatar src={src} email={email} size={200} fontSize={64} />
        <div className="flex gap-3 text-13">
          <button type="button" className="rounded-md px-4 py-1.5 text-ink-soft" onClick={onClose}>
            {t("account.cancel", { defaultValue: "取消" })}
          </button>
          <button
            type="button"
            className="rounded-md bg-bamboo px-4 py-1.5 text-white"
            onClick={() => {
              onClose();
              onChange();
            }}
            data-avatar-change=""
          >
            {t("account.avatar.change", { defaultValue: "更改" })}
          </button>
        </div>
      </div>
    </div>
  );
}
