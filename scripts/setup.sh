#!/usr/bin/env bash
# Installs what the launcher needs, and only what is missing, so it is safe to
# run again:
#   bash scripts/setup.sh          the Debian packages that build and run it
#   bash scripts/setup.sh --package  those, and the tools that make the Debian
#                                    package (dpkg-shlibdeps reads its
#                                    library dependencies)
#   bash scripts/setup.sh --tests    those, and everything the tests and the
#                                    benchmarks need: the window and page test
#                                    tools (Xvfb, WebDriver, Chromium), the
#                                    checkers, the fuzzers' compiler and the
#                                    page tests' npm packages
set -euo pipefail
cd "$(dirname "$0")/.."

tests=false
package=false
case "${1:-}" in
  "") ;;
  --package) package=true ;;
  --tests) tests=true package=true ;;
  *)
    echo "usage: $0 [--package | --tests]" >&2
    exit 2
    ;;
esac

# Building and running the launcher.
packages=(
  build-essential cmake pkg-config
  nlohmann-json3-dev libbrotli-dev esbuild
  libgtk-3-dev libwebkit2gtk-4.1-dev
)
if $package; then
  packages+=(dpkg-dev file)
fi
if $tests; then
  packages+=(
    libgtest-dev libgmock-dev
    xvfb xauth webkit2gtk-driver x11-utils xdotool python3
    dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0 orca
    chromium
    curl
    clang-format clang-tidy-22 shellcheck flake8
    desktop-file-utils appstream
    clang-22 libclang-rt-22-dev
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
# Node.js with npm comes with the machine; Debian's nodejs is added only when absent.
if $tests && ! command -v npm >/dev/null 2>&1; then missing+=(nodejs npm); fi
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -q
  $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if $tests && { [ ! -d tests/page/node_modules/playwright-core ] || [ ! -d tests/page/node_modules/eslint ]; }; then
  (cd tests/page && npm ci --no-audit --no-fund)
fi
