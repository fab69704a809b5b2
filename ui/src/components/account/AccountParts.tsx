// The account page's shared look: its font, the cards its sections sit on and the
// usage bar of the cloud space and the monthly quota.

import type { ReactNode } from "react";

export const FONT = { fontFamily: '"Microsoft YaHei","PingFang SC",system-ui,sans-serif' };

export function Card({ children, ...rest }: { children: ReactNode; [data: `data-${string}`]: string }) {
  return (
    <div className="rounded-xl bg-card p-3" {...rest}>
      {children}
    </div>
  );
}

export function Bar({ ratio, warn }: { ratio: number; warn?: boolean }) {
  return (
    <div className="mt-2 h-[6px] overflow-hidden rounded-full bg-paper-deep">
      <div className="h-full rounded-full" style={{ width: `${ratio * 100}%`, background: warn ? "#c0563c" : "var(--color-bamboo)" }} />
    </div>
  );
}
