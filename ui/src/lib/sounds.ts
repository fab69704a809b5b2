// The delete and todo-done sounds. Two players of the same short sound, so the two
// never cut each other off; both are made, loaded and unlocked by the first pointer
// or key press (the web view refuses to play before a gesture), not at start: a
// media player started with the page costs the web engine's start-up time and memory.
// Every failure is swallowed: a missing sound never disturbs an action.

import deleteSoundUrl from "../assets/delete.wav";

interface SoundSwitches {
  deleteSoundEnabled: boolean;
  todoDoneSoundEnabled: boolean;
}

const switches: SoundSwitches = { deleteSoundEnabled: true, todoDoneSoundEnabled: true };

interface Channel {
  player: HTMLAudioElement | null;
  lastStart: number;
  spacingMs: number;
  volume: number;
  enabled: keyof SoundSwitches;
}

const deleteChannel: Channel = { player: null, lastStart: -Infinity, spacingMs: 120, volume: 0.6, enabled: "deleteSoundEnabled" };
const doneChannel: Channel = { player: null, lastStart: -Infinity, spacingMs: 200, volume: 0.5, enabled: "todoDoneSoundEnabled" };

function playerOf(channel: Channel): HTMLAudioElement | null {
  if (channel.player) return channel.player;
  try {
    const player = new Audio(deleteSoundUrl);
    player.preload = "auto";
    channel.player = player;
  } catch {
    channel.player = null;
  }
  return channel.player;
}

function unlock(channel: Channel): void {
  const player = playerOf(channel);
  if (!player) return;
  try {
    player.volume = 0;
    const reset = () => {
      player.pause();
      player.currentTime = 0;
      player.removeEventListener("playing", reset);
    };
    player.addEventListener("playing", reset);
    void player.play()?.catch(() => {});
  } catch {
    // unlocking is best effort
  }
}

function play(channel: Channel, now: number): void {
  if (!switches[channel.enabled]) return;
  if (now - channel.lastStart < channel.spacingMs) return;
  const player = playerOf(channel);
  if (!player) return;
  channel.lastStart = now;
  try {
    player.volume = channel.volume;
    if (player.readyState > 0) player.currentTime = 0;
    void player.play()?.catch(() => {});
  } catch {
    // a sound that cannot play is simply not heard
  }
}

export function playDeleteSound(now = performance.now()): void {
  play(deleteChannel, now);
}

export function playTodoDoneSound(now = performance.now()): void {
  play(doneChannel, now);
}

/** Copies the two switches from a settings record, each only when it is a boolean. */
export function setSoundSwitches(config: Partial<Record<keyof SoundSwitches, unknown>> | null | undefined): void {
  if (typeof config?.deleteSoundEnabled === "boolean") switches.deleteSoundEnabled = config.deleteSoundEnabled;
  if (typeof config?.todoDoneSoundEnabled === "boolean") switches.todoDoneSoundEnabled = config.todoDoneSoundEnabled;
}

/** Arms the one-time unlock, which makes and loads both players. Called once at start. */
export function prepareSounds(): void {
  const onFirstGesture = () => {
    document.removeEventListener("pointerdown", onFirstGesture, true);
    document.removeEventListener("keydown", onFirstGesture, true);
    unlock(deleteChannel);
    unlock(doneChannel);
  };
  document.addEventListener("pointerdown", onFirstGesture, true);
  document.addEventListener("keydown", onFirstGesture, true);
}
