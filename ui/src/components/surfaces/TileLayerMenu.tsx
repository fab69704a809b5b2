// The layer button in a tile's top right corner and its menu: above other windows,
// below them, or normal stacking. The host keeps the layer per key and applies it.

import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { ownWindowLabel, tileLayerGet, tileLayerSet, type TileLayer } from "../../api/surfaces";
import { usePointerDownOutside } from "../../hooks/usePointerDownOutside";
import { usePopupPosition } from "../../hooks/usePopupPosition";
import { formatError } from "../../lib/errors";
import type { Point } from "../../lib/popup";
import { showToast } from "../../lib/toast";

const OPTIONS: { value: TileLayer; key: string; label: string; icon: [number, number] }[] = [
  { value: "bottom", key: "tile.layer.bottom", label: "置于底层", icon: [0.35, 1] },
  { value: "top", key: "tile.layer.top", label: "置于顶层", icon: [1, 0.35] },
  { value: "default", key: "tile.layer.defaultShort", label: "默认", icon: [0.7, 0.7] },
];

const BUTTON_OPACITY: Record<TileLayer, [number, number]> = { top: [1, 0.35], default: [0.65, 0.65], bottom: [0.35, 1] };

function LayerIcon({ size, opacity }: { size: number; opacity: [number, number] }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.7} strokeLinecap="round" strokeLinejoin="round" aria-hidden>
      <path d="M12 4l8 4.5-8 4.5-8-4.5z" opacity={opacity[0]} />
      <path d="M4 14.5l8 4.5 8-4.5" opacity={opacity[1]} />
    </svg>
  );
}

export interface TileLayerMenuProps {
  /** The note id of a note tile ("note" before it has one), "todo" or "calendar-window". */
  layerKey: string;
  /** Size classes of the button; a 24 px round button by default. */
  sizeClassName?: string;
}

export function TileLayerMenu({ layerKey, sizeClassName = "h-6 w-6 rounded-full" }: TileLayerMenuProps) {
  const { t } = useTranslation();
  const [layer, setLayer] = useState<TileLayer>("default");
  const [anchor, setAnchor] = useState<Point | null>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuEl = useRef<HTMLDivElement | null>(null);
  const { ref: popupRef, position } = usePopupPosition(anchor);

  useEffect(() => {
    let current = true;
    tileLayerGet(layerKey).then(
      (value) => {
        if (current && (value === "top" || value === "bottom" || value === "default")) setLayer(value);
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [layerKey]);

  const close = () => setAnchor(null);
  usePointerDownOutside(
    anchor !== null,
    (target) => !!buttonRef.current?.contains(target) || !!menuEl.current?.contains(target),
    close,
  );
  useEffect(() => {
    if (!anchor) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setAnchor(null);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [anchor]);

  const choose = (value: TileLayer) => {
    setLayer(value);
    close();
    void ownWindowLabel()
      .then((label) => tileLayerSet(layerKey, value, label))
      .catch((error: unknown) => showToast(formatError(error)));
  };

  const open = anchor !== null;
  const title = t("tile.layer.menu", { defaultValue: "图层排列" });
  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        title={title}
        aria-label={title}
        aria-haspopup="menu"
        aria-expanded={open}
        data-tile-layer-toggle="true"
        data-tile-layer-state={layer}
        className={`flex items-center justify-center ${sizeClassName} ${open ? "bg-bamboo-mist text-bamboo" : "text-ink-soft hover:bg-paper-deep/60"}`}
        onMouseDown={(e) => e.stopPropagation()}
        onClick={(e) => {
          e.stopPropagation();
          if (open) {
            close();
            return;
          }
          const rect = e.currentTarget.getBoundingClientRect();
          setAnchor({ x: rect.right, y: rect.bottom + 4 });
        }}
      >
        <LayerIcon size={14} opacity={BUTTON_OPACITY[layer]} />
      </button>
      {open &&
        createPortal(
          <div
            ref={(el) => {
              menuEl.current = el;
              popupRef(el);
            }}
            role="menu"
            data-tile-layer-menu="true"
            className="fixed z-[1000] min-w-[132px] rounded-lg border border-paper-deep bg-cloud p-1 shadow-[0_6px_22px_var(--color-shadow-deep)]"
            style={{ left: position?.x ?? anchor.x, top: position?.y ?? anchor.y }}
          >
            {OPTIONS.map((option) => (
              <button
                key={option.value}
                type="button"
                role="menuitemradio"
                aria-checked={layer === option.value}
                data-tile-layer-option={option.value}
                className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-12 text-ink hover:bg-paper-deep/50"
                onClick={() => choose(option.value)}
              >
                <LayerIcon size={13} opacity={option.icon} />
                <span className="flex-1">{t(option.key, { defaultValue: option.label })}</span>
                {layer === option.value && <span className="text-bamboo">✓</span>}
              </button>
            ))}
          </div>,
          document.body,
        )}
    </>
  );
}
