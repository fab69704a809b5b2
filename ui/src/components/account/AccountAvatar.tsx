// The round account avatar: the picture, or the e-mail's initial on the accent
// colour, with an optional busy text over it.

import type { ReactNode } from "react";

/** The first character of the e-mail in upper case, "Y" when it is empty. */
export const avatarInitial = (email: string) => (email.charAt(0) || "y").toUpperCase();

export function AccountAvatar({
  src,
  email,
  size,
  fontSize,
  busy,
  children,
  ...data
}: {
  src: string | null;
  email: string;
  size: number;
  fontSize: number;
  /** A text over the picture while the avatar is being worked on. */
  busy?: string | null;
  children?: ReactNode;
  [data: `data-${string}`]: string | undefined;
}) {
  return (
    <span
      className="relative block shrink-0 overflow-hidden rounded-full bg-bamboo text-white"
      style={{ width: size, height: size }}
      {...data}
    >
      {src ? (
        <img src={src} alt="" className="h-full w-full object-cover" draggable={false} />
      ) : (
        <span className="flex h-full w-full items-center justify-center" style={{ fontSize }}>
          {avatarInitial(email)}
        </span>
      )}
      {children}
      {busy && (
        <span className="absolute inset-0 flex items-center justify-center bg-black/45 text-center text-10 leading-tight text-white">
          {busy}
        </span>
      )}
    </span>
  );
}
