#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need.
# Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config ca-certificates openssl curl
  libssl-dev libcurl4-openssl-dev libpcre2-dev libgmp-dev libcpp-httplib-dev
  nlohmann-json3-dev libxml2-dev libxml2-utils libqpdf-dev qpdf libfreetype-dev
  qt6-base-dev qt6-pdf-dev qt6-qpa-plugins qt6-translations-l10n fonts-dejavu-core poppler-utils
  libgtest-dev libgmock-dev libbenchmark-dev locales
  xvfb xauth
)
if [ "${WITH_BENCH_TOOLS:-0}" = 1 ]; then
  packages+=(nginx-light hyperfine time libxml2-utils)
fi

if [ "${WITH_FUZZ_TOOLS:-0}" = 1 ]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The locales the tests run under: German (our users), French (a decimal comma
# and a narrow no-break space for thousands). A test never falls back to "C".
locales=(de_DE.UTF-8 fr_FR.UTF-8)
generate=()
for l in "${locales[@]}"; do
  locale -a 2>/dev/null | grep -qix "${l%.UTF-8}.utf8" || generate+=("$l")
done
if [ ${#generate[@]} -gt 0 ]; then
  for l in "${generate[@]}"; do
    if grep -qE "^#? *$l UTF-8" /etc/locale.gen; then
      $sudo sed -i -E "s/^# *($l UTF-8)/\1/" /etc/locale.gen
    else
      echo "$l UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
    fi
  done
  $sudo locale-gen >/dev/null
fi
