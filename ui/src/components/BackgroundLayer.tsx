import { useState } from "react";
import { toAssetUrl } from "../bridge";
import { backgroundSettingsOf } from "../lib/background";
import type { AppConfig } from "../lib/appConfig";

/**
 * The background picture behind the main window's content, or nothing without one. A
 * picture that cannot be shown (gone, or not a picture) stays hidden, so the web view
 * draws no broken-picture mark in the middle of the window.
 */
export function BackgroundLayer({ config }: { config: AppConfig | null | undefined }) {
  const [failedUrl, setFailedUrl] = useState<string | null>(null);
  const bg = backgroundSettingsOf(config);
  if (bg.imagePath === "") return null;
  const url = toAssetUrl(bg.imagePath);
  const position = `${bg.positionX}% ${bg.positionY}%`;
  const effects = {
    filter: bg.blur > 0 ? `blur(${bg.blur}px)` : undefined,
    transform: `scale(${bg.scale})`,
    transformOrigin: position,
  };
  return (
    <div data-background-layer="" aria-hidden className="pointer-events-none absolute inset-0 z-0 overflow-hidden">
      {bg.fit === "repeat" ? (
        <div
          className="absolute inset-0"
          style={{ backgroundImage: `url("${url}")`, backgroundRepeat: "repeat", backgroundPosition: position, ...effects }}
        />
      ) : (
        <img
          src={url}
          alt=""
          draggable={false}
          className="absolute inset-0 h-full w-full"
          style={{ objectFit: bg.fit, objectPosition: position, ...effects, visibility: failedUrl === url ? "hidden" : undefined }}
          onError={() => setFailedUrl(url)}
          onLoad={() => setFailedUrl(null)}
        />
      )}
      <div className="absolute inset-0" style={{ background: "var(--color-cloud)", opacity: bg.dim }} />
    </div>
  );
}
