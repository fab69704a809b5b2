// The avatar cropper: the picture covers a square box under a round window; one
// pointer drags it, two pinch, the slider and the wheel zoom. Confirming draws the
// square under the box into a 256 px JPEG.

import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import {
  AVATAR_QUALITY,
  AVATAR_SIDE,
  DEFAULT_BOX,
  MAX_ZOOM,
  MIN_ZOOM,
  clampOffset,
  clampZoom,
  gestureStep,
  placement,
  sourceSquare,
  wheelZoom,
  type GestureStart,
  type PictureSize,
  type Point,
} from "../../lib/avatarCrop";

interface View {
  zoom: number;
  offset: Point;
}

const START: View = { zoom: 1, offset: { x: 0, y: 0 } };

/** The square's side: the box's measured width, DEFAULT_BOX until it is measured. */
function useBoxSide(ref: RefObject<HTMLDivElement | null>): number {
  const [side, setSide] = useState(DEFAULT_BOX);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => {
      const width = el.getBoundingClientRect().width;
      if (width > 0) setSide(width);
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
  return side;
}

export function AvatarCropper({
  src,
  onCancel,
  onConfirm,
  onUnreadable,
}: {
  src: string;
  onCancel(): void;
  onConfirm(dataUrl: string): void;
  onUnreadable(): void;
}) {
  const { t } = useTranslation();
  const boxRef = useRef<HTMLDivElement>(null);
  const imgRef = useRef<HTMLImageElement>(null);
  const box = useBoxSide(boxRef);
  const [picture, setPicture] = useState<PictureSize | null>(null);
  const [stored, setStored] = useState<View>(START);
  // The latest view for pointer events that arrive before the next render.
  const latest = useRef<View>(START);
  const pointers = useRef(new Map<number, Point>());
  const gesture = useRef<GestureStart | null>(null);

  const clamped = (v: View): View => (picture ? { zoom: v.zoom, offset: clampOffset(box, picture, v.zoom, v.offset) } : v);
  const view = clamped(stored);
  const apply = (v: View) => {
    latest.current = v;
    setStored(v);
  };
  const zoomTo = (zoom: number) => {
    const z = clampZoom(zoom);
    apply(clamped({ zoom: z, offset: clamped(latest.current).offset }));
  };
  const restartGesture = () => {
    const live = [...pointers.current.values()].slice(0, 2);
    const now = clamped(latest.current);
    gesture.current = live.length > 0 ? { zoom: now.zoom, offset: now.offset, pointers: live } : null;
  };

  const confirm = () => {
    const img = imgRef.current;
    if (!img || !picture) return;
    const square = sourceSquare(box, picture, view.zoom, view.offset);
    const canvas = document.createElement("canvas");
    canvas.width = AVATAR_SIDE;
    canvas.height = AVATAR_SIDE;
    const ctx = canvas.getContext("2d");
    if (!ctx) return onUnreadable();
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = "high";
    ctx.drawImage(img, square.left, square.top, square.side, square.side, 0, 0, AVATAR_SIDE, AVATAR_SIDE);
    onConfirm(canvas.toDataURL("image/jpeg", AVATAR_QUALITY));
  };
  const confirmRef = useRef(confirm);
  const cancelRef = useRef(onCancel);
  useLayoutEffect(() => {
    confirmRef.current = confirm;
    cancelRef.current = onCancel;
  });
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        cancelRef.current();
      } else if (e.key === "Enter") {
        e.preventDefault();
        confirmRef.current();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (!picture) return;
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // a pointer that cannot be captured still drags while it stays over the box
    }
    pointers.current.set(e.pointerId, { x: e.clientX, y: e.clientY });
    restartGesture();
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    if (!picture || !pointers.current.has(e.pointerId) || !gesture.current) return;
    pointers.current.set(e.pointerId, { x: e.clientX, y: e.clientY });
    apply(gestureStep(box, picture, gesture.current, [...pointers.current.values()].slice(0, 2)));
  };
  const onPointerEnd = (e: PointerEvent<HTMLDivElement>) => {
    if (!pointers.current.delete(e.pointerId)) return;
    restartGesture();
  };

  const drawn = picture ? placement(box, picture, view.zoom, view.offset) : null;
  const r = box / 2 - 1;
  const c = box / 2;
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/40"
      onPointerDown={(e) => e.target === e.currentTarget && onCancel()}
      data-avatar-cropper=""
    >
      <div className="flex w-[320px] max-w-full flex-col gap-3 rounded-xl bg-card p-4">
        <div className="flex items-center justify-between text-13">
          <button type="button" className="text-ink-soft" onClick={onCancel} data-avatar-crop-cancel="">
            {t("account.cancel", { defaultValue: "取消" })}
          </button>
          <span className="text-14 font-semibold text-ink">{t("account.avatar.cropTitle", { defaultValue: "调整头像" })}</span>
          <button type="button" className="text-bamboo disabled:opacity-55" disabled={!picture} onClick={confirm} data-avatar-crop-confirm="">
            {t("account.avatar.confirm", { defaultValue: "确定" })}
          </button>
        </div>
        <div
          ref={boxRef}
          className="relative mx-auto touch-none overflow-hidden bg-black select-none"
          style={{ width: DEFAULT_BOX, maxWidth: "100%", height: box }}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerEnd}
          onPointerCancel={onPointerEnd}
          onWheel={(e) => picture && zoomTo(wheelZoom(latest.current.zoom, e.deltaY))}
          data-avatar-crop-box=""
        >
          <img
            ref={imgRef}
            src={src}
            alt=""
            draggable={false}
            className="pointer-events-none absolute"
            style={
              drawn
                ? { left: drawn.left, top: drawn.top, width: drawn.width, height: drawn.height, maxWidth: "none" }
                : { opacity: 0 }
            }
            onLoad={(e) => {
              const { naturalWidth: width, naturalHeight: height } = e.currentTarget;
              if (width <= 0 || height <= 0) return onUnreadable();
              setPicture({ width, height });
              apply(START);
            }}
            onError={onUnreadable}
          />
          <svg className="pointer-events-none absolute inset-0" width={box} height={box} aria-hidden="true">
            <path
              fillRule="evenodd"
              fill="rgba(20, 24, 20, 0.52)"
              d={`M0 0H${box}V${box}H0Z M${c - r} ${c}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0Z`}
            />
            <circle cx={c} cy={c} r={r} fill="none" stroke="white" strokeOpacity={0.85} strokeWidth={1.5} />
          </svg>
          {!picture && (
            <span className="absolute inset-0 flex items-center justify-center text-12 text-white">
              {t("account.avatar.loading", { defaultValue: "正在读取图片…" })}
            </span>
          )}
        </div>
        <label className="flex items-center gap-2 text-12 text-ink-soft">
          {t("account.avatar.zoom", { defaultValue: "缩放" })}
          <input
            type="range"
            className="flex-1"
            min={MIN_ZOOM}
            max={MAX_ZOOM}
            step={0.01}
            value={view.zoom}
            disabled={!picture}
            aria-label={t("account.avatar.zoom", { defaultValue: "缩放" })}
            onChange={(e) => zoomTo(Number(e.target.value))}
            data-avatar-crop-zoom=""
          />
        </label>
        <p className="text-11 text-ink-faint">
          {t("account.avatar.hint", { defaultValue: "拖动可以移动位置，双指或滑杆缩放。" })}
        </p>
      </div>
    </div>
  );
}
