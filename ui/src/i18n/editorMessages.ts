// The catalogue texts of the note editors (the Markdown preview, the Markdown
// toolbar and its sample texts), per locale, in the shape of the message tables:
// each locale's table is deep-merged with its own entry here.

import type { MessageTable } from "../lib/locale";

export const editorMessages: Record<"zh-CN" | "en-US" | "zh-HK", MessageTable> = {
  "zh-CN": {
    markdown: {
      copied: "已复制",
      copy: "复制",
      emptyHint: "预览区会显示当前笔记内容",
      alert: { note: "备注", tip: "提示", important: "重要", warning: "警告", caution: "注意" },
    },
    main: {
      formatSample: {
        boldText: "粗体文本",
        codeText: "代码",
        headingText: "标题",
        italicText: "斜体文本",
        listItem: "列表项",
        quoteText: "引用文本",
      },
      toolbar: {
        blockMath: "块级公式",
        bold: "粗体",
        code: "代码",
        heading: "标题",
        hr: "分割线",
        inlineMath: "行内公式",
        italic: "斜体",
        ol: "有序列表",
        quote: "引用",
        ul: "无序列表",
      },
    },
  },
  "en-US": {
    markdown: {
      copied: "Copied",
      copy: "Copy",
      emptyHint: "Preview of the current note",
      alert: { note: "Note", tip: "Tip", important: "Important", warning: "Warning", caution: "Caution" },
    },
    main: {
      formatSample: {
        boldText: "bold text",
        codeText: "code",
        headingText: "Heading",
        italicText: "italic text",
        listItem: "List item",
        quoteText: "Quote",
      },
      toolbar: {
        blockMath: "Block formula",
        bold: "Bold",
        code: "Code",
        heading: "Heading",
        hr: "Divider",
        inlineMath: "Inline formula",
        italic: "Italic",
        ol: "Numbered list",
        quote: "Quote",
        ul: "Bulleted list",
      },
    },
  },
  "zh-HK": {
    markdown: {
      copied: "已複製",
      copy: "複製",
      emptyHint: "預覽區會顯示目前筆記內容",
      alert: { note: "備註", tip: "提示", important: "重要", warning: "警告", caution: "注意" },
    },
    main: {
      formatSample: {
        boldText: "粗體文字",
        codeText: "程式碼",
        headingText: "標題",
        italicText: "斜體文字",
        listItem: "列表項",
        quoteText: "引用文字",
      },
      toolbar: {
        blockMath: "區塊公式",
        bold: "粗體",
        code: "程式碼",
        heading: "標題",
        hr: "分隔線",
        inlineMath: "行內公式",
        italic: "斜體",
        ol: "有序列表",
        quote: "引用",
        ul: "無序列表",
      },
    },
  },
};
