#!/usr/bin/env bash
# Installs what the build, the program and the tests need on Debian 12.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libcurl4-openssl-dev libsodium-dev libbrotli-dev
  libssl-dev openssl ca-certificates
  fonts-noto-cjk
  xvfb xauth openbox xdotool dbus-x11 imagemagick x11-utils curl iproute2 zbar-tools
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# A machine that already has a newer Node.js than Debian's keeps it.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's packages, exactly as the lock file records them.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [[ -f "$here/web/package-lock.json" ]]; then
  stamp="$here/web/node_modules/.install-stamp"
  if [[ ! -f "$stamp" || "$here/web/package-lock.json" -nt "$stamp" ]]; then
    (cd "$here/web" && npm ci --no-audit --no-fund --loglevel=error)
    touch "$stamp"
  fi
fi
