// The slide between two periods of the calendar (months, two weeks, years).

import { useEffect, useRef, useState } from "react";

const SLIDE_MS = 200;
const SLIDE_EASE = "cubic-bezier(0.4, 0, 0.2, 1)";
const SLIDE_PX = 48;

type SlidePhase = { step: "idle" } | { step: "out" | "enter" | "in"; dir: 1 | -1 };

/**
 * A change of the shown period slides: the grid moves out away from the direction of
 * travel, the period changes, and the new grid comes in from the other side. No slide
 * when the system asks for reduced motion; a change asked for during a slide is ignored.
 */
export function usePeriodSlide() {
  const [phase, setPhase] = useState<SlidePhase>({ step: "idle" });
  const busy = useRef(false);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  const slide = (dir: 1 | -1, apply: () => void) => {
    if (busy.current) return;
    if (typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches) {
      apply();
      return;
    }
    busy.current = true;
    setPhase({ step: "out", dir });
    timers.current.push(
      setTimeout(() => {
        apply();
        setPhase({ step: "enter", dir });
        // The slide in starts once the new period is drawn, and its end is counted from
        // there: a busy page draws late, and an end counted from before would come first
        // and leave the grid transformed (the frame of the fixed label of a dragged bar).
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            setPhase({ step: "in", dir });
            timers.current.push(
              setTimeout(() => {
                busy.current = false;
                setPhase({ step: "idle" });
              }, SLIDE_MS),
            );
          }),
        );
      }, SLIDE_MS),
    );
  };
  const style =
    phase.step === "idle"
      ? undefined
      : phase.step === "out"
        ? { transform: `translateX(${-phase.dir * SLIDE_PX}px)`, opacity: 0, transition: `transform ${SLIDE_MS}ms ${SLIDE_EASE}, opacity ${SLIDE_MS}ms ${SLIDE_EASE}` }
        : phase.step === "enter"
          ? { transform: `translateX(${phase.dir * SLIDE_PX}px)`, opacity: 0, transition: "none" }
          : { transform: "translateX(0)", opacity: 1, transition: `transform ${SLIDE_MS}ms ${SLIDE_EASE}, opacity ${SLIDE_MS}ms ${SLIDE_EASE}` };
  return { slide, style, sliding: phase.step };
}
