#!/usr/bin/env bash
# The rooms of the sources and the floors they stand on, as the quoted
# #include lines draw them. A room is a folder of sources: each folder of the
# toolkit (toolkit/xml, toolkit/xpath, ...), einvoice/ itself, common/,
# service/, console/, gui/, each program under tools/, tests/support/, tests/,
# bench/, fuzz/. Fails when
#   - a room includes a room on its own floor or above it (an upward include),
#   - rooms include each other in a circle,
#   - a room has no floor in the table below,
#   - a room of the toolkit (a module of its own) includes a room outside it
#     other than common/,
#   - an include does not name its file the project's one way: by its path
#     below the include directory of its part ("base/Finding.h" below
#     einvoice/toolkit/, "Std.h" below service/), never "../", never a name
#     only the including file's own folder explains, never a name two include
#     directories hold.
#
# Usage: scripts/check-layers.sh [SOURCE_ROOT] [--graph]
#   --graph also prints every include between rooms as "from -> to (count)".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
graph=0
for a in "$@"; do
  case $a in
    --graph) graph=1 ;;
    *) root=$a ;;
  esac
done
cd "$root"

# The floors, top first: a room includes only rooms on floors below its own.
floors=(
  "tests bench fuzz"
  "tests/support tools/einvoice-check tools/qdx-settings tools/testservice"
  "gui"
  "console einvoice"
  "service"
  "toolkit/api"
  "toolkit/render toolkit/pdf"
  "toolkit/pdfa"
  "toolkit/xml"
  "toolkit/rules"
  "toolkit/schematron"
  "toolkit/xpath toolkit/model"
  "toolkit/base"
  "common"
)
# The folders CMake puts on the include path (see the CMakeLists.txt files),
# and the headers the build writes.
include_dirs=(einvoice/toolkit einvoice common service console gui tests/support)
generated=" BuildConfig.h "

declare -A floor_of
for i in "${!floors[@]}"; do
  for r in ${floors[$i]}; do floor_of[$r]=$(( ${#floors[@]} - i )); done
done

room_of() {   # room_of PATH -> sets $room
  local p=$1 rest
  case $p in
    einvoice/toolkit/*/*) rest=${p#einvoice/toolkit/}; room=toolkit/${rest%%/*} ;;
    einvoice/*) room=einvoice ;;
    tools/*/*) rest=${p#tools/}; room=tools/${rest%%/*} ;;
    tests/support/*) room=tests/support ;;
    *) room=${p%%/*} ;;
  esac
}

dirs=()
for d in common service console einvoice gui tools tests bench fuzz; do [ -d "$d" ] && dirs+=("$d"); done
mapfile -t files < <(find "${dirs[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) \
                       -not -path 'einvoice/toolkit/data/*' | LC_ALL=C sort)

faults=()
declare -A edges where rooms
includes=0
for f in "${files[@]}"; do
  room_of "$f"
  from=$room
  rooms[$from]=1
  n=0
  while IFS= read -r line; do
    n=$((n + 1))
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    name=${BASH_REMATCH[1]}
    includes=$((includes + 1))
    found=()
    for d in "${include_dirs[@]}"; do [ -f "$d/$name" ] && found+=("$d/$name"); done
    if [ ${#found[@]} -gt 1 ]; then
      faults+=("$f:$n: \"$name\" is held by more than one include directory: ${found[*]}")
      continue
    fi
    if [ ${#found[@]} -eq 0 ]; then
      if [ -f "$(dirname "$f")/$name" ]; then
        faults+=("$f:$n: \"$name\" is named from the including file's folder; name it from its part's include directory")
        found=("$(realpath -m --relative-to=. "$(dirname "$f")/$name")")
      else
        [[ $generated == *" $name "* ]] || faults+=("$f:$n: \"$name\" is in no include directory")
        continue
      fi
    fi
    room_of "${found[0]}"
    [ "$room" = "$from" ] && continue
    edges["$from -> $room"]=$(( ${edges["$from -> $room"]:-0} + 1 ))
    where["$from -> $room"]+=" $f:$n"
    rooms[$room]=1
  done < "$f"
done

for r in "${!rooms[@]}"; do
  [ -n "${floor_of[$r]:-}" ] || faults+=("room $r has no floor in scripts/check-layers.sh")
done

pairs=()
for e in "${!edges[@]}"; do
  from=${e%% -> *} to=${e##* -> }
  pairs+=("$from $to")
  if [ -n "${floor_of[$from]:-}" ] && [ -n "${floor_of[$to]:-}" ] && [ "${floor_of[$to]}" -ge "${floor_of[$from]}" ]; then
    what="upward"
    [ "${floor_of[$to]}" -eq "${floor_of[$from]}" ] && what="on its own floor"
    faults+=("$from -> $to: includes a room $what:${where[$e]}")
  fi
  if [[ $from == toolkit/* && $to != toolkit/* && $to != common ]]; then
    faults+=("$from -> $to: the toolkit includes a room outside it:${where[$e]}")
  fi
done

# A circle between rooms, whatever the floors say.
if [ ${#pairs[@]} -gt 0 ]; then
  if ! loop=$(printf '%s\n' "${pairs[@]}" | tsort 2>&1 >/dev/null); then
    faults+=("rooms include each other in a circle: $(echo "$loop" | grep -v 'input contains a loop' | sed 's/^tsort: //' | tr '\n' ' ')")
  fi
fi

if [ "$graph" -eq 1 ]; then
  for e in "${!edges[@]}"; do echo "$e (${edges[$e]})"; done | LC_ALL=C sort
fi
if [ ${#faults[@]} -gt 0 ]; then
  printf '%s\n' "${faults[@]}"
  echo "check-layers: ${#faults[@]} fault(s)" >&2
  exit 1
fi
echo "check-layers: ${#files[@]} files, $includes quoted includes, ${#rooms[@]} rooms on ${#floors[@]} floors;" \
     "${#edges[@]} pairs of rooms, every include downward, no circle"
