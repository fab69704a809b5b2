#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12. Idempotent:
# packages already present are not reinstalled, and npm ci runs only when the
# lock file changed since the last install.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang-format
  # host libraries
  libfmt-dev libcurl4-openssl-dev libssl-dev libboost-dev libbrotli-dev brotli
  libglib2.0-dev libsecret-1-dev libexpat1-dev
  # desktop backend
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev libcanberra-dev libxtst-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the icons drawn for an install, the checks of what it installs, the .deb
  librsvg2-bin desktop-file-utils appstream dpkg-dev file
  chromium xvfb x11-xkb-utils openbox xdotool trayer imagemagick dbus-x11 gnome-keyring apache2 apache2-utils python3
  # the interface's Chinese text
  fonts-noto-cjk
  # fuzzing (libFuzzer with the sanitizers) and the sanitizer builds
  clang-16 libclang-rt-16-dev
  # the list of start-up functions the linker lays out together (scripts/startup_order.sh)
  valgrind
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node.js 20 or newer runs the interface's tools. Debian 12's own nodejs is 18:
# then Node.js 20 comes from the npm registry's `node` package into
# .tools/node (git-ignored), which node_env.sh puts first on the PATH.
source scripts/node_env.sh
node_major() { node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0; }
if ! command -v node >/dev/null || [ "$(node_major)" -lt 20 ]; then
  echo "setup: installing Node.js 20 into .tools/node (found: $(node --version 2>/dev/null || echo none))"
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends nodejs npm
  fi
  mkdir -p .tools/node
  npm install --prefix .tools/node --no-audit --no-fund --no-save 'node@20'
  source scripts/node_env.sh
  if [ "$(node_major)" -lt 20 ]; then
    echo "setup: Node.js 20 could not be installed (found: $(node --version 2>/dev/null || echo none))" >&2
    exit 1
  fi
fi

stamp=ui/node_modules/.zv-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s ui/package-lock.json "$stamp"; then
  (cd ui && npm ci --no-audit --no-fund)
  cp ui/package-lock.json "$stamp"
fi
