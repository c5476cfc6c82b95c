#!/bin/sh
# Takes away what install.sh put into ~/.local, or into the prefix given, as
# its record PREFIX/share/zelvanor/installed names it, and nothing else:
# each file while it is still as install.sh put it there (its SHA-256 sum a
# recorded one) in a folder of the prefix's own, then each folder it made,
# deepest first, once it is empty. A file changed since, a link in its
# place, or one whose folder now leads out of the prefix is kept, and named.
#
#   ./uninstall.sh [PREFIX]
set -eu
# cd looks for a relative folder in CDPATH before the current one, and then
# prints where it went.
unset CDPATH
here=$(cd -P -- "$(dirname -- "$0")" && pwd -P)
[ -f "$here/prefix.sh" ] || {
  echo "uninstall.sh: $here/prefix.sh is missing; unpack the whole archive" >&2
  exit 1
}
# shellcheck source=prefix.sh
. "$here/prefix.sh"
take_prefix "$@"

[ -e "$manifest" ] || [ -L "$manifest" ] ||
  die "Zelvanor is not installed in $prefix (no $manifest)"
read_record

kept=
keep() { # file, why
  printf 'uninstall.sh: %s is kept: %s\n' "$1" "$2" >&2
  kept=yes
}
while IFS= read -r file; do
  target=$prefix/$file
  if [ -z "$file" ] || { [ ! -e "$target" ] && [ ! -L "$target" ]; }; then
    continue
  elif [ -L "$target" ]; then
    keep "$target" "it is a link now, which install.sh did not make"
  elif ! inside "${target%/*}"; then
    keep "$target" "its folder leads out of the prefix, to $real"
  elif [ ! -f "$target" ] || ! printf '%s\n' "$record" |
    grep -qxF -- "f $(sum <"$target") $file"; then
    keep "$target" "it has changed since install.sh put it there"
  else
    rm -f -- "$target"
  fi
done <<EOF
$(printf '%s\n' "$record" | sed -n 's/^f [0-9a-f]* //p' | sort -u)
EOF
rm -f -- "$manifest"

# Deepest first: the folders in the prefix by the length of their path, the
# longest first, then the prefix, then those above it, the nearest first.
printf '%s\n' "$record" | sed -n 's/^d //p' | while IFS= read -r folder; do
  if [ "$folder" = . ]; then
    printf '0 %s\n' "$folder"
  elif above "$folder"; then
    printf '%d %s\n' "-${#folder}" "$folder"
  else
    printf '%d %s\n' "${#folder}" "$folder"
  fi
done | sort -rn | cut -d ' ' -f 2- | while IFS= read -r folder; do
  place=$prefix
  if [ "$folder" = . ]; then
    :
  elif above "$folder"; then
    up=$folder
    place=$(dirname -- "$place")
    while [ "$up" != .. ]; do
      up=${up#../}
      place=$(dirname -- "$place")
    done
  else
    place=$prefix/$folder
    [ ! -L "$place" ] && [ -d "$place" ] && inside "$place" || continue
  fi
  rmdir -- "$place" 2>/dev/null || true
done

update_caches
if [ -n "$kept" ]; then
  echo "Zelvanor is taken away from $prefix, but for what is kept above."
else
  echo "Zelvanor is taken away from $prefix."
fi
