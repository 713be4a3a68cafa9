#!/usr/bin/env bash
# `cmake --install` of this build into a fresh prefix, then the installed programs as a user runs them: morix
# renders a small image, slurm-render finds the morix beside it (with neither MORIX nor a PATH that holds
# one), and GEGL loads the installed operation through GEGL_PATH.
#
# Usage: install_test.sh BUILD_DIR GEGL_PLUGINS_DIR   (the second empty when the build has no GEGL module)
set -euo pipefail
build=$1
gegl_plugins=${2:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

morix="$prefix/bin/morix"
[[ -x "$morix" ]] || fail "no executable $morix"
[[ -x "$prefix/bin/slurm-render" ]] || fail "no executable $prefix/bin/slurm-render"
# Nothing may land outside the prefix: every installed file is under it.
while read -r installed; do
  [[ "$installed" == "$prefix"/* ]] || fail "installed outside the prefix: $installed"
done <"$build/install_manifest.txt"

version=$("$morix" --version)
[[ "$version" == "morix "* ]] || fail "morix --version said '$version'"
work="$prefix/work"
mkdir -p "$work"
oiiotool --pattern constant:color=0.2,0.4,0.8,1 24x16 4 -d half -o "$work/in.exr"
"$morix" render "$work/in.exr" "$work/out.exr" --radius 3 --cpu -q || fail "the installed morix failed to render"
[[ -s "$work/out.exr" ]] || fail "the installed morix wrote no output"

# Only the installed pair: a PATH without any morix and no MORIX.
help=$(env -u MORIX PATH=/usr/bin:/bin "$prefix/bin/slurm-render" --help) || fail "slurm-render --help failed"
[[ "$help" == *"usage: slurm-render"* ]] || fail "slurm-render --help said: $help"
# The options are checked by morix before anything is submitted: a bad one is exit 2 with morix's message,
# which slurm-render can only give when it has found the morix beside it.
set +e
said=$(cd "$work" && env -u MORIX PATH=/usr/bin:/bin "$prefix/bin/slurm-render" shot.####.exr out.####.exr \
  --frames 1-2 --chunk 1 --no-such-option 2>&1)
status=$?
set -e
[[ $status -eq 2 && "$said" == *"--no-such-option"* ]] ||
  fail "slurm-render did not check its options with the morix beside it (exit $status): $said"

if [[ -n "$gegl_plugins" ]]; then
  module_dir="$prefix/share/gegl-0.4/plug-ins"
  [[ -f "$module_dir/tessaron-bokeh.so" ]] || fail "no GEGL module in $module_dir"
  info=$(GEGL_PATH="$module_dir:$gegl_plugins" gegl --info tessaron:bokeh 2>&1) ||
    fail "gegl did not load the installed operation: $info"
  [[ "$info" == *"radius"* ]] || fail "gegl --info tessaron:bokeh lists no radius: $info"
fi
echo "install test: morix, slurm-render and the GEGL module run from $prefix"
