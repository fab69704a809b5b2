// The rows the settings panel is made of: a labelled row, a slider, a switch, the
// order chips and a link to another panel.

import { useId, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { NoteSortMode } from "../../lib/noteSort";
import { nextSortChoice, SORT_CHIPS } from "../../lib/sortChips";
import type { TodoSort } from "../../lib/todoRows";

/** A labelled row; `children` may be a function that takes the label's id (for aria-labelledby). */
export function Row({ label, hint, children }: { label: string; hint?: string; children?: ReactNode | ((labelId: string) => ReactNode) }) {
  const labelId = useId();
  return (
    <div className="flex flex-col gap-1.5 py-2">
      <div className="flex items-baseline justify-between gap-2">
        <span id={labelId} className="shrink-0 text-13 text-ink" data-settings-row-label="">
          {label}
        </span>
        {hint && <span className="min-w-0 text-right text-11 text-ink-faint">{hint}</span>}
      </div>
      {typeof children === "function" ? children(labelId) : children}
    </div>
  );
}

/** A labelled slider in the theme's accent; the shown value is `hint`. */
export function SliderRow(props: { label: string; hint: string; setting: string; min: number; max: number; step: number; value: number; onChange(v: number): void }) {
  return (
    <Row label={props.label} hint={props.hint}>
      {(labelId) => (
        <input
          aria-labelledby={labelId}
          type="range"
          className="accent-bamboo"
          min={props.min}
          max={props.max}
          step={props.step}
          value={props.value}
          data-setting={props.setting}
          onChange={(e) => props.onChange(Number(e.target.value))}
        />
      )}
    </Row>
  );
}

export function Switch({ label, checked, onChange, setting }: { label: string; checked: boolean; onChange(v: boolean): void; setting: string }) {
  return (
    <label className="flex cursor-pointer items-center justify-between py-2 text-13 text-ink" data-setting={setting}>
      <span>{label}</span>
      <input type="checkbox" className="peer sr-only" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span
        aria-hidden="true"
        className={`relative h-[18px] w-8 rounded-full transition-colors peer-focus-visible:ring-2 peer-focus-visible:ring-bamboo peer-focus-visible:ring-offset-1 duration-[250ms] ${checked ? "bg-bamboo" : "bg-paper-deep"}`}
      >
        <span
          className={`absolute top-[2px] h-[14px] w-[14px] rounded-full bg-white shadow transition-transform duration-[250ms] ${checked ? "translate-x-[16px]" : "translate-x-[2px]"}`}
        />
      </span>
    </label>
  );
}

/** Three order chips: another chip selects its order, the active one flips the direction. */
export function SortChips(props: {
  mode: NoteSortMode | TodoSort;
  reversed: boolean;
  onMode(mode: NoteSortMode | TodoSort): void;
  onReversed(reversed: boolean): void;
  chipData: string;
}) {
  const { t } = useTranslation();
  return (
    <div className="flex gap-2">
      {SORT_CHIPS.map((chip) => {
        const active = props.mode === chip.mode;
        return (
          <button
            key={chip.mode}
            type="button"
            aria-pressed={active}
            {...{ [props.chipData]: chip.mode }}
            className={`rounded-full border px-3 py-1 text-12 ${active ? "border-bamboo text-bamboo" : "border-paper-deep text-ink-soft"}`}
            onClick={() => {
              const next = nextSortChoice(props.mode, props.reversed, chip.mode);
              if (next.mode !== props.mode) props.onMode(next.mode);
              if (next.reversed !== props.reversed) props.onReversed(next.reversed);
            }}
          >
            {t(chip.key, { defaultValue: chip.label })}
            {active ? (props.reversed ? " ↑" : " ↓") : ""}
          </button>
        );
      })}
    </div>
  );
}

/** A row that opens another panel: its name and what it holds. */
export function PanelLink({ label, hint, onClick, ...data }: { label: string; hint: string; onClick(): void; [data: `data-${string}`]: string }) {
  return (
    <button
      type="button"
      className="flex flex-col items-start rounded-lg border border-paper-deep px-3 py-2 text-left hover:bg-paper-deep/40"
      onClick={onClick}
      {...data}
    >
      <span className="text-13 text-ink">{label}</span>
      <span className="text-11 text-ink-faint">{hint}</span>
    </button>
  );
}
