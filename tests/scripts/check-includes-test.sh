#!/usr/bin/env bash
# The include check accepts the tree as it is and refuses each kind of
# upward include planted in a copy of it.
set -euo pipefail
src="$1"
check="$src/scripts/check-includes"
"$check" "$src" || { echo "the tree itself fails the include check" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for dir in platform app content account; do
    cp -r "$src/$dir" "$work/"
done

# file|include: each line plants one upward include.
cases=(
    'platform/foundation/Planted.h|app/ZVAppData.h'
    'platform/net/Planted.cpp|platform/store/Context.h'
    'app/Planted.cpp|content/ZVReleasesViewController.h'
    'app/Planted.h|account/LoginScreenController.h'
    'app/api/Planted.cpp|app/ZVAppData.h'
    'content/Planted.cpp|account/ZVSettingsViewController.h'
    'account/Planted.cpp|content/ZVReleasesViewController.h'
)
failures=0
for c in "${cases[@]}"; do
    file="${c%%|*}" include="${c#*|}"
    printf '#include "%s"\n' "$include" > "$work/$file"
    if "$check" "$work" 2>/dev/null; then
        echo "not refused: $file including $include" >&2
        failures=1
    fi
    rm "$work/$file"
done
"$check" "$work" || { echo "the copy fails after the planted files were removed" >&2; exit 1; }
exit $failures
