import { highlightMatches } from "../../lib/searchMarks";

/** The text with the list search's matches marked. */
export function Highlight({ text, query }: { text: string; query: string }) {
  const pieces = highlightMatches(text, query);
  if (pieces.length === 1 && !pieces[0].match) return <>{text}</>;
  return (
    <>
      {pieces.map((piece, i) =>
        piece.match ? (
          <mark key={i} data-search-mark="true" className="rounded-[2px] bg-[var(--color-search-hit,#ffe9a8)] text-inherit">
            {piece.text}
          </mark>
        ) : (
          <span key={i}>{piece.text}</span>
        ),
      )}
    </>
  );
}
