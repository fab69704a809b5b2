// ImageAnnotator: drawing on a note picture (brush, arrow, rectangle, ellipse, text,
// mosaic) over a full-screen overlay, saved as a new PNG of the same note. The file
// that was annotated is never changed; the host points the note at the new path it
// receives through onSaved.

import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { useTranslation } from "react-i18next";
import { imagesRead, imagesSave } from "../../api/images";
import {
  ANNOTATION_COLORS,
  ANNOTATION_SIZES,
  ANNOTATION_TOOLS,
  DEFAULT_ANNOTATION_COLOR,
  DEFAULT_ANNOTATION_SIZE,
  clampZoom,
  isTooShortDrag,
  pointerToImage,
  renderAnnotations,
  type Annotation,
  type AnnotationTool,
  type Point,
  type Scratch,
} from "../../lib/annotations";
import { formatError } from "../../lib/errors";
import { imageMimeForPath } from "../../lib/noteDialect";
import { showToast } from "../../lib/toast";
import "./editor.css";

export interface ImageAnnotatorProps {
  noteId: string;
  /** The stored path of the picture (`data-zindle-image`, or the Markdown source). */
  imagePath: string;
  onClose(): void;
  onSaved(newPath: string): void | Promise<void>;
}

const TOOL_LABELS: Record<AnnotationTool, string> = {
  brush: "画笔",
  arrow: "箭头",
  rect: "矩形",
  ellipse: "椭圆",
  text: "文字",
  mosaic: "马赛克",
};

function makeScratch(width: number, height: number): Scratch {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  return { canvas, context: canvas.getContext("2d") };
}

function draw(canvas: HTMLCanvasElement, base: HTMLImageElement, list: readonly Annotation[]): void {
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  ctx.drawImage(base, 0, 0);
  renderAnnotations(ctx, base, list, makeScratch);
}

function exportPng(base: HTMLImageElement, list: readonly Annotation[]): Promise<Blob> {
  const canvas = document.createElement("canvas");
  canvas.width = base.naturalWidth;
  canvas.height = base.naturalHeight;
  if (!canvas.getContext("2d")) return Promise.reject(new Error("canvas unavailable"));
  draw(canvas, base, list);
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("export failed"))), "image/png");
  });
}

export function ImageAnnotator(props: ImageAnnotatorProps) {
  const { t } = useTranslation();
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const stageRef = useRef<HTMLDivElement>(null);
  const [base, setBase] = useState<HTMLImageElement | null>(null);
  const [tool, setTool] = useState<AnnotationTool>("brush");
  const [color, setColor] = useState(DEFAULT_ANNOTATION_COLOR);
  const [size, setSize] = useState(DEFAULT_ANNOTATION_SIZE);
  const [text, setText] = useState("");
  const [list, setList] = useState<Annotation[]>([]);
  const [drawing, setDrawing] = useState<Annotation | null>(null);
  const [zoom, setZoom] = useState(1);
  const [saving, setSaving] = useState(false);
  const stroke = useRef<{ start: Point; active: boolean } | null>(null);

  useEffect(() => {
    let url: string | null = null;
    let cancelled = false;
    imagesRead(props.noteId, props.imagePath).then(
      (bytes) => {
        if (cancelled) return;
        const type = imageMimeForPath(props.imagePath);
        url = URL.createObjectURL(new Blob([bytes], type ? { type } : {}));
        const image = new Image();
        image.onload = () => {
          if (!cancelled) setBase(image);
        };
        image.onerror = () => {
          if (!cancelled) showToast(t("annotate.loadFailed", { defaultValue: "图片加载失败" }));
        };
        image.src = url;
      },
      (error) => {
        if (!cancelled) showToast(formatError(error));
      },
    );
    return () => {
      cancelled = true;
      if (url) URL.revokeObjectURL(url);
    };
  }, [props.noteId, props.imagePath, t]);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || !base) return;
    draw(canvas, base, drawing ? [...list, drawing] : list);
  }, [base, list, drawing]);

  useEffect(() => {
    const stage = stageRef.current;
    if (!stage) return;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      setZoom((z) => clampZoom(z + (event.deltaY < 0 ? 0.1 : -0.1)));
    };
    stage.addEventListener("wheel", onWheel, { passive: false });
    return () => stage.removeEventListener("wheel", onWheel);
  }, []);

  const position = (event: ReactPointerEvent<HTMLCanvasElement>): Point => {
    const canvas = canvasRef.current!;
    const box = canvas.getBoundingClientRect();
    return pointerToImage(event.clientX, event.clientY, box, canvas.width, canvas.height);
  };

  const shapeFrom = (from: Point, to: Point): Annotation =>
    tool === "mosaic" ? { kind: "mosaic", size, from, to } : { kind: tool as "arrow" | "rect" | "ellipse", color, size, from, to };

  const onPointerDown = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    if (!base) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    const at = position(event);
    if (tool === "text") {
      if (text.trim() === "") {
        showToast(t("annotate.textEmpty", { defaultValue: "请先填写要插入的文字" }), "info");
        return;
      }
      setList((items) => [...items, { kind: "text", color, size, at, text }]);
      return;
    }
    stroke.current = { start: at, active: true };
    if (tool === "brush") setList((items) => [...items, { kind: "brush", color, size, points: [at] }]);
  };

  const onPointerMove = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    const current = stroke.current;
    if (!current?.active) return;
    const at = position(event);
    if (tool === "brush") {
      setList((items) => {
        const last = items[items.length - 1];
        if (!last || last.kind !== "brush") return items;
        return [...items.slice(0, -1), { ...last, points: [...last.points, at] }];
      });
    } else {
      setDrawing(shapeFrom(current.start, at));
    }
  };

  const onPointerUp = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    const current = stroke.current;
    stroke.current = null;
    setDrawing(null);
    if (!current?.active || tool === "brush" || tool === "text") return;
    const at = position(event);
    if (isTooShortDrag(current.start, at)) return;
    setList((items) => [...items, shapeFrom(current.start, at)]);
  };

  const save = async () => {
    if (!base || saving) return;
    setSaving(true);
    try {
      const png = await exportPng(base, list);
      const path = await imagesSave(props.noteId, png, "png");
      await props.onSaved(path);
      showToast(t("annotate.saved", { defaultValue: "标注已保存为新图片" }), "info");
      props.onClose();
    } catch (error) {
      showToast(formatError(error));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="zindle-annotator" role="dialog" aria-modal="true" data-annotator="true">
      <div className="zindle-annotator-bar">
        {ANNOTATION_TOOLS.map((item) => (
          <button
            key={item}
            type="button"
            data-tool={item}
            data-active={tool === item ? "true" : "false"}
            onClick={() => setTool(item)}
          >
            {t(`annotate.${item}`, { defaultValue: TOOL_LABELS[item] })}
          </button>
        ))}
        <span aria-hidden="true">|</span>
        {ANNOTATION_COLORS.map((item) => (
          <button
            key={item}
            type="button"
            title={item}
            className="zindle-annotator-swatch"
            data-active={color === item ? "true" : "false"}
            style={{ background: item }}
            onClick={() => setColor(item)}
          />
        ))}
        <span aria-hidden="true">|</span>
        {ANNOTATION_SIZES.map((item) => (
          <button
            key={item}
            type="button"
            title={`${item}px`}
            data-size={item}
            data-active={size === item ? "true" : "false"}
            onClick={() => setSize(item)}
          >
            {item}
          </button>
        ))}
        {tool === "text" && (
          <input
            value={text}
            placeholder={t("annotate.textPlaceholder", { defaultValue: "输入文字后点击图片放置" })}
            onChange={(event) => setText(event.target.value)}
            style={{ color: "#1a1a18", borderRadius: 6, padding: "3px 6px" }}
          />
        )}
        <span style={{ flex: 1 }} />
        <button type="button" onClick={() => setZoom((z) => clampZoom(z - 0.2))}>
          −
        </button>
        <span data-zoom="true">{Math.round(zoom * 100)}%</span>
        <button type="button" onClick={() => setZoom((z) => clampZoom(z + 0.2))}>
          +
        </button>
        <button type="button" onClick={() => setList((items) => items.slice(0, -1))}>
          {t("annotate.undo", { defaultValue: "撤销" })}
        </button>
        <button type="button" onClick={() => setList([])}>
          {t("annotate.reset", { defaultValue: "清空" })}
        </button>
        <button type="button" onClick={props.onClose}>
          {t("common.cancel", { defaultValue: "取消" })}
        </button>
        <button type="button" data-annotator-save="true" disabled={saving || !base} onClick={() => void save()}>
          {saving ? t("annotate.saving", { defaultValue: "保存中…" }) : t("common.save", { defaultValue: "保存" })}
        </button>
      </div>
      <div ref={stageRef} className="zindle-annotator-stage">
        {base ? (
          <canvas
            ref={canvasRef}
            width={base.naturalWidth}
            height={base.naturalHeight}
            style={{ width: base.naturalWidth * zoom, height: base.naturalHeight * zoom }}
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={onPointerUp}
            onPointerCancel={onPointerUp}
          />
        ) : (
          <span>{t("annotate.loading", { defaultValue: "正在载入图片…" })}</span>
        )}
      </div>
    </div>
  );
}

export default ImageAnnotator;
