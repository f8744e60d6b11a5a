#!/usr/bin/env bash
# Installs every Debian package the launcher's build and tests need, and the
# page tests' npm packages. Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  nlohmann-json3-dev libbrotli-dev libgtest-dev libgmock-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb xauth webkit2gtk-driver x11-utils xdotool python3
  chromium
  curl
  clang-format shellcheck
  desktop-file-utils appstream dpkg-dev file
  clang-19 libclang-rt-19-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
# Node.js with npm comes with the machine; Debian's nodejs is added only when absent.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -q
  $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ ! -d tests/page/node_modules/playwright-core ] || [ ! -d tests/page/node_modules/eslint ]; then
  (cd tests/page && npm ci --no-audit --no-fund)
fi
