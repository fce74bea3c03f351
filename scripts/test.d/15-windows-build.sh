#!/usr/bin/env bash
# The Windows credential store is not run here, so it is at least built: the store, the
# platform-free code it uses and a small program that makes one are compiled with Debian's
# mingw-w64 cross compiler (warnings as errors) and linked against the Windows API, so a
# misspelt call or a missing symbol fails here.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
command -v "$cxx" >/dev/null || { echo "windows build: $cxx is missing (scripts/setup.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Only the header-only JSON library is taken from the host's include folder.
mkdir -p "$work/include"
ln -s /usr/include/nlohmann "$work/include/nlohmann"
cat >"$work/main.cpp" <<'CPP'
#include "platform/windows/credential_store.h"
int main() { return vesperly::make_windows_credential_store() ? 0 : 1; }
CPP

flags=(-std=c++20 -Wall -Wextra -Werror -O1 -I"$root/src" -isystem "$work/include")
objects=()
for src in src/platform/windows/*.cpp src/ports/token_store.cpp src/core/text.cpp "$work/main.cpp"; do
  obj="$work/$(basename "$src" .cpp).o"
  echo "windows build: $src"
  "$cxx" "${flags[@]}" -c "$src" -o "$obj"
  objects+=("$obj")
done
"$cxx" "${objects[@]}" -o "$work/credential_store_check.exe" -static -ladvapi32
echo "windows build: linked credential_store_check.exe"
