// MarkdownPreview: a note's Markdown rendered as selectable content (GitHub-flavoured
// Markdown, formulas, alert boxes, heading anchors, code blocks with a copy button,
// note images from the data directory). Raw HTML inside the Markdown is rendered only
// with `renderHtml`, and then parsed, sanitised with the preview schema and reduced
// to the note dialect's inline styles. Loaded as its own chunk (MarkdownPreviewLoader).

import "katex/dist/katex.min.css";
import { cloneElement, Component, isValidElement, memo, useLayoutEffect, useMemo, useRef, useState, type ComponentPropsWithoutRef, type CSSProperties, type ReactNode, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import ReactMarkdown, { type Components, type ExtraProps, type Options as MarkdownOptions } from "react-markdown";
import rehypeKatex from "rehype-katex";
import rehypeRaw from "rehype-raw";
import rehypeSanitize from "rehype-sanitize";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import { clipboard, opener, toAssetUrl } from "../../bridge";
import { previewImageWidth, resolvePreviewImageSrc } from "../../lib/markdownEditing";
import {
  ALERT_TYPES,
  alertBlockquotePlugin,
  previewSanitizeSchema,
  rehypeDialectStyle,
  type AlertType,
} from "../../lib/markdownPreviewPlugins";
import { nestsTooDeep, previewSourceParts, type SourcePart } from "./previewParts";
import { HeadingNumbering, rehypeHeadingSlugs } from "./previewPartsHeadings";
import { usePartReveal } from "./usePartReveal";
import "./editor.css";

export interface MarkdownPreviewProps {
  content: string;
  fontSize?: number;
  renderHtml?: boolean;
  imageBaseDir?: string | null;
  firstLineIndent?: number;
}

type PluggableList = NonNullable<MarkdownOptions["rehypePlugins"]>;

const REMARK: PluggableList = [remarkGfm, remarkMath, alertBlockquotePlugin];
const REHYPE_PLAIN: PluggableList = [rehypeKatex, rehypeHeadingSlugs];
const REHYPE_RAW: PluggableList = [rehypeRaw, [rehypeSanitize, previewSanitizeSchema], rehypeDialectStyle, rehypeKatex, rehypeHeadingSlugs];

const ALERT_TITLES: Record<AlertType, string> = {
  note: "备注",
  tip: "提示",
  important: "重要",
  warning: "警告",
  caution: "注意",
};

function AlertIcon({ type }: { type: string }) {
  const common = { width: 16, height: 16, viewBox: "0 0 16 16", fill: "none", stroke: "currentColor", strokeWidth: 1.4, "aria-hidden": true };
  switch (type) {
    case "tip":
      return (
        <svg {...common}>
          <path d="M5.5 10.5a4 4 0 1 1 5 0V12h-5z" />
          <path d="M6.5 14h3" />
        </svg>
      );
    case "important":
      return (
        <svg {...common}>
          <path d="M2.5 3h11v8h-6l-3 2.5V11h-2z" />
          <path d="M8 5v3M8 9.6v.1" />
        </svg>
      );
    case "warning":
      return (
        <svg {...common}>
          <path d="M8 2l6.5 11.5h-13z" />
          <path d="M8 6.5v3M8 11.4v.1" />
        </svg>
      );
    case "caution":
      return (
        <svg {...common}>
          <path d="M5.3 1.5h5.4l3.8 3.8v5.4l-3.8 3.8H5.3l-3.8-3.8V5.3z" />
          <path d="M8 4.8v3.6M8 10.8v.1" />
        </svg>
      );
    default:
      return (
        <svg {...common}>
          <circle cx="8" cy="8" r="6.2" />
          <path d="M8 7.2v4M8 4.9v.1" />
        </svg>
      );
  }
}

function AlertBlock({ type, children }: { type: string; children: ReactNode }) {
  const { t } = useTranslation();
  const known = (ALERT_TYPES as readonly string[]).includes(type);
  const title = known
    ? t(`markdown.alert.${type}`, { defaultValue: ALERT_TITLES[type as AlertType] })
    : type.toUpperCase();
  return (
    <div role="note" className="zindle-md-alert" data-alert-type={type}>
      <div className="zindle-md-alert-title">
        <AlertIcon type={type} />
        <span>{title}</span>
      </div>
      {children}
    </div>
  );
}

interface HastLike {
  type: string;
  value?: string;
  tagName?: string;
  properties?: Record<string, unknown>;
  children?: HastLike[];
}

function hastText(node: HastLike | undefined): string {
  if (!node) return "";
  if (node.type === "text") return node.value ?? "";
  return (node.children ?? []).map(hastText).join("");
}

function classOf(node: HastLike | undefined): string {
  const value = node?.properties?.className;
  return Array.isArray(value) ? value.join(" ") : typeof value === "string" ? value : "";
}

function CodeBlock({ node, children }: { node?: HastLike; children: ReactNode }) {
  const { t } = useTranslation();
  const [copied, setCopied] = useState(false);
  const code = node?.children?.find((child) => child.type === "element" && child.tagName === "code");
  const language = /(?:^|\s)language-(\S+)/.exec(classOf(code))?.[1] ?? "";
  const copy = () => {
    const text = hastText(node);
    clipboard
      .writeText(text)
      .catch(() => navigator.clipboard?.writeText(text))
      .then(
        () => {
          setCopied(true);
          window.setTimeout(() => setCopied(false), 1500);
        },
        () => {},
      );
  };
  return (
    <pre className="zindle-md-pre">
      {language && <span className="zindle-md-pre-lang">{language}</span>}
      <button type="button" className="zindle-md-copy" onClick={copy}>
        {copied ? t("markdown.copied", { defaultValue: "已复制" }) : t("markdown.copy", { defaultValue: "复制" })}
      </button>
      {children}
    </pre>
  );
}

/** What the sanitiser puts before every `id` and `name` written in the text. */
const SANITIZED_ID_PREFIX = previewSanitizeSchema.clobberPrefix ?? "";

/** The element of the preview with that id (not one of the window's of the same id). */
function previewElementById(preview: Element | null, id: string): Element | null {
  if (!preview || id === "") return null;
  return preview.querySelector(`[id="${CSS.escape(id)}"]`);
}

function followLink(href: string | undefined, anchor: Element) {
  if (!href) return;
  if (/^https?:\/\//i.test(href)) {
    void opener.openUrl(href).catch(() => {});
    return;
  }
  if (href.startsWith("#")) {
    let id = href.slice(1);
    try {
      id = decodeURIComponent(id);
    } catch {
      // keep the raw id
    }
    // The sanitiser prefixes the ids written in the text (footnotes, whose links carry
    // the prefix already, get it twice): a link finds such an id through the prefix.
    const preview = anchor.closest(".zindle-md-preview");
    const target = previewElementById(preview, id) ?? previewElementById(preview, `${SANITIZED_ID_PREFIX}${id}`);
    target?.scrollIntoView({ behavior: "smooth" });
  }
}

/** The preview's element renderers; `indent` and `imageBaseDir` are all they depend on. */
function previewComponents(indent: number, imageBaseDir: string | null | undefined): Components {
  return {
    blockquote({ node: _node, children, ...rest }) {
      const type = (rest as Record<string, unknown>)["data-alert-type"];
      if (typeof type === "string" && type !== "") return <AlertBlock type={type}>{children}</AlertBlock>;
      return <blockquote {...rest}>{children}</blockquote>;
    },
    p({ node: _node, children, ...rest }) {
      return (
        <p {...rest} style={{ ...rest.style, ...(indent > 0 ? { textIndent: `${indent}em` } : {}) }}>
          {children}
        </p>
      );
    },
    code({ node, children, className, ...rest }) {
      const text = hastText(node as HastLike | undefined);
      const block = (className ?? "").startsWith("language-") || text.includes("\n");
      return (
        <code {...rest} className={`${className ?? ""} ${block ? "zindle-md-code-block" : "zindle-md-code-inline"}`.trim()}>
          {children}
        </code>
      );
    },
    pre({ node, children }) {
      return <CodeBlock node={node as HastLike | undefined}>{children}</CodeBlock>;
    },
    a({ node: _node, children, href, ...rest }) {
      return (
        <a
          {...rest}
          href={href}
          onClick={(event) => {
            event.preventDefault();
            followLink(href, event.currentTarget);
          }}
        >
          {children}
        </a>
      );
    },
    table({ node: _node, children, ...rest }) {
      return (
        <div className="zindle-md-table">
          <table {...rest}>{children}</table>
        </div>
      );
    },
    input({ node: _node, ...rest }) {
      return <input {...rest} disabled />;
    },
    img({ node: _node, src, width, style, ...rest }: ComponentPropsWithoutRef<"img"> & { node?: unknown }) {
      const written = typeof src === "string" ? src : "";
      return (
        <img
          {...rest}
          src={resolvePreviewImageSrc(written, imageBaseDir, toAssetUrl)}
          data-md-src={written}
          loading="lazy"
          style={{ ...style, ...previewImageWidth(width ?? null) }}
        />
      );
    },
  };
}

interface PartProps {
  text: string;
  components: Components;
  renderHtml?: boolean;
  /** The part goes on with the previous part's last paragraph. */
  continues: boolean;
  /** The next part goes on with this part's last paragraph. */
  continued: boolean;
  /** The part holds rows of a table a part before it began: that table's header and delimiter lines. */
  tableHead?: string;
  /** The next part holds more rows of this part's last table. */
  tableContinued: boolean;
}

interface Joins {
  continues: boolean;
  continued: boolean;
  tableHead: boolean;
  tableContinued: boolean;
}

/**
 * The renderers of a part cut out of a long paragraph or table: the paragraph's pieces
 * touch, without the gap (and the first-line indent) between two paragraphs; the table's
 * pieces touch too, its header shown by the first piece only, and their columns share
 * out the width alike (the pieces are tables of their own, whose columns would otherwise
 * each take their own widths).
 */
function joinedComponents(components: Components, text: string, joins: Joins): Components {
  const { continues, continued, tableHead, tableContinued } = joins;
  if (!continues && !continued && !tableHead && !tableContinued) return components;
  const Paragraph = components.p as (props: ComponentPropsWithoutRef<"p"> & ExtraProps) => ReactNode;
  const end = text.trimEnd().length;
  return {
    ...components,
    table({ node, children, ...rest }) {
      const first = tableHead && node?.position?.start.offset === 0;
      const last = tableContinued && (node?.position?.end.offset ?? 0) >= end;
      return (
        <div className={`zindle-md-table${first || last ? " zindle-md-table-cut" : ""}`} style={{ ...(first ? { marginTop: 0 } : {}), ...(last ? { marginBottom: 0 } : {}) }}>
          <table {...rest}>{children}</table>
        </div>
      );
    },
    thead({ node, children, ...rest }) {
      if (tableHead && node?.position?.start.offset === 0) return null;
      return <thead {...rest}>{children}</thead>;
    },
    p(props) {
      const position = props.node?.position;
      const first = continues && position?.start.offset === 0;
      const last = continued && (position?.end.offset ?? 0) >= end;
      const paragraph = Paragraph(props);
      if ((!first && !last) || !isValidElement<{ style?: CSSProperties }>(paragraph)) return paragraph;
      const style = { ...paragraph.props.style, ...(first ? { marginTop: 0, textIndent: 0 } : {}), ...(last ? { marginBottom: 0 } : {}) };
      return cloneElement(paragraph, { style });
    },
  };
}

/** A part the renderer cannot take, shown as the text it is written in. */
function PlainPart({ text }: { text: string }) {
  return <div className="zindle-md-plain">{text}</div>;
}

/**
 * Shows a part as its text when rendering it fails (a structure deep enough to overflow
 * the renderer's stack), so that one part of a note does not take the window with it.
 * A part whose text changes is a new element (its key is its text) and is tried again.
 */
class PartBoundary extends Component<{ text: string; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  render() {
    return this.state.failed ? <PlainPart text={this.props.text} /> : this.props.children;
  }
}

/** One part of the source; rendered again only when its text (or the renderers) change. */
const PreviewPart = memo(function PreviewPart({ text: own, components, renderHtml, continues, continued, tableHead, tableContinued }: PartProps) {
  const text = (tableHead ?? "") + own;
  const joined = useMemo(
    () => joinedComponents(components, text, { continues, continued, tableHead: tableHead !== undefined, tableContinued }),
    [components, text, continues, continued, tableHead, tableContinued],
  );
  const tooDeep = useMemo(() => nestsTooDeep(text), [text]);
  if (tooDeep) return <PlainPart text={text} />;
  return (
    <PartBoundary text={text}>
      <ReactMarkdown remarkPlugins={REMARK} rehypePlugins={renderHtml ? REHYPE_RAW : REHYPE_PLAIN} components={joined}>
        {text}
      </ReactMarkdown>
    </PartBoundary>
  );
});

/** Keys that follow a part when parts before it are added or removed: its text, and which copy of it. */
function partKeys(parts: readonly SourcePart[]): string[] {
  const seen = new Map<string, number>();
  return parts.map(({ text: part }) => {
    const n = seen.get(part) ?? 0;
    seen.set(part, n + 1);
    return `${n}:${part}`;
  });
}

/**
 * Numbers the anchors of the shown parts' headings over all of them (previewPartsHeadings)
 * after each render. A render that only shows more of the same parts, drawn the same way,
 * numbers the headings of the parts it added; any other renumbers every heading.
 */
function useHeadingAnchors(box: RefObject<HTMLDivElement | null>, shown: number, drawnWith: readonly unknown[]) {
  const numbering = useRef<HeadingNumbering | null>(null);
  const before = useRef<{ shown: number; drawnWith: readonly unknown[] } | null>(null);
  useLayoutEffect(() => {
    if (!box.current) return;
    numbering.current ??= new HeadingNumbering();
    const last = before.current;
    const grown = last !== null && last.shown <= shown && last.drawnWith.every((value, i) => value === drawnWith[i]);
    if (grown) numbering.current.more(box.current);
    else numbering.current.all(box.current);
    before.current = { shown, drawnWith };
  });
}

export default function MarkdownPreview(props: MarkdownPreviewProps) {
  const { t } = useTranslation();
  const fontSize = props.fontSize ?? 14;
  const indent = props.firstLineIndent ?? 0;
  const components = useMemo(() => previewComponents(indent, props.imageBaseDir), [indent, props.imageBaseDir]);
  const box = useRef<HTMLDivElement>(null);
  const parts = useMemo(() => previewSourceParts(props.content), [props.content]);
  const keys = useMemo(() => partKeys(parts), [parts]);
  const shownParts = usePartReveal(parts, keys);
  useHeadingAnchors(box, shownParts, [parts, components, props.renderHtml]);
  if (props.content.trim() === "") {
    return (
      <div className="zindle-md-preview" style={{ fontSize }}>
        <p className="zindle-md-empty">{t("markdown.emptyHint", { defaultValue: "预览区会显示当前笔记内容" })}</p>
      </div>
    );
  }
  return (
    <div ref={box} className="zindle-md-preview" style={{ fontSize }}>
      {parts.slice(0, shownParts).map((part, i) => (
        <PreviewPart
          key={keys[i]}
          text={part.text}
          components={components}
          renderHtml={props.renderHtml}
          continues={part.continues}
          continued={parts[i + 1]?.continues ?? false}
          tableHead={part.tableHead}
          tableContinued={parts[i + 1]?.tableHead !== undefined}
        />
      ))}
    </div>
  );
}
