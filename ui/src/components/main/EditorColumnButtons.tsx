// The buttons of the editor column's top bar.

import { IconButton, type IconButtonProps } from "../IconButton";

export function BarButton(props: IconButtonProps) {
  return (
    <IconButton
      {...props}
      keepFocus
      className="flex h-7 w-7 items-center justify-center rounded-lg text-ink-soft hover:bg-paper-deep/60 disabled:opacity-40"
      iconSize={15}
      strokeWidth={1.8}
    />
  );
}

/** Shows or hides the side panel on `side`; the icon draws that panel's edge. */
export function PanelButton({ side, title, onClick }: { side: "left" | "right"; title: string; onClick(): void }) {
  return (
    <BarButton title={title} onClick={onClick}>
      <rect x="3" y="4" width="18" height="16" rx="2" />
      <path d={side === "left" ? "M9 4v16" : "M15 4v16"} />
    </BarButton>
  );
}
