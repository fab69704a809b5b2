// The root component of every window: follows the theme and language settings,
// applies theme changes made in other windows, keeps Alt+Space from opening the
// system menu on Windows, tells the main window about pruned images, and renders
// the window's view with the toast host inside the context-menu policy.

import { useEffect } from "react";
import { followAppConfig } from "./api/configFollower";
import { listen } from "./bridge";
import { ContextMenuProvider } from "./components/ContextMenuProvider";
import { ConfirmHost } from "./components/ConfirmHost";
import { Toaster } from "./components/Toaster";
import { changeLocale, translate } from "./i18n";
import type { AppConfig } from "./lib/appConfig";
import { applyTheme, followSystemTheme, syncThemeAcrossWindows, themeOptionOf } from "./lib/theme";
import { showToast } from "./lib/toast";
import type { ViewParams } from "./lib/viewParams";
import { ViewRoot } from "./views/ViewRoot";

export const IMAGES_PRUNED_EVENT = "images-pruned";

export function isWindowsPlatform(nav: Pick<Navigator, "userAgent" | "platform"> = navigator): boolean {
  return nav.userAgent.includes("Windows") || nav.platform.toLowerCase().startsWith("win");
}

export function prunedImagesText(payload: unknown): string | null {
  const count = typeof payload === "number" && Number.isFinite(payload) ? payload : 0;
  if (count <= 0) return null;
  return translate("main.images.pruned", "已清理 {{count}} 张没被笔记用到的图片（在数据目录 .zindle-trash/orphan-images 里可找回）", { count });
}

function useSettingsFollowers() {
  useEffect(() => {
    let alive = true;
    let stopFollower = () => {};
    const apply = (config: AppConfig | null | undefined) => {
      if (!alive || !config) return;
      const option = themeOptionOf(config.theme);
      stopFollower();
      applyTheme(option);
      stopFollower = followSystemTheme(option);
      void changeLocale(config.locale);
    };
    const stopFollowing = followAppConfig(apply);
    const stopStorage = syncThemeAcrossWindows();
    return () => {
      alive = false;
      stopFollower();
      stopStorage();
      stopFollowing();
    };
  }, []);
}

function useAltSpaceGuard() {
  useEffect(() => {
    if (!isWindowsPlatform()) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.altKey && event.code === "Space") {
        event.preventDefault();
        event.stopPropagation();
      }
    };
    document.addEventListener("keydown", onKeyDown, true);
    return () => document.removeEventListener("keydown", onKeyDown, true);
  }, []);
}

function usePrunedImagesNotice(enabled: boolean) {
  useEffect(() => {
    if (!enabled) return;
    const unlisten = listen<unknown>(IMAGES_PRUNED_EVENT, (payload) => {
      const text = prunedImagesText(payload);
      if (text) showToast(text, "info");
    }).catch(() => undefined);
    return () => void unlisten.then((stop) => stop?.());
  }, [enabled]);
}

export function App({ params }: { params: ViewParams }) {
  useSettingsFollowers();
  useAltSpaceGuard();
  usePrunedImagesNotice(params.view === "main");
  return (
    <div className="app-window-shell">
      <ContextMenuProvider>
        <ViewRoot params={params} />
        <Toaster />
        <ConfirmHost />
      </ContextMenuProvider>
    </div>
  );
}
