#!/bin/sh
# Takes away what install.sh put into ~/.local, or into the prefix given:
# exactly the files and directories it recorded in
# PREFIX/share/zelvanor/installed, and nothing else. A directory it made is
# kept if something else has been put in it since.
#
#   ./uninstall.sh [PREFIX]
set -eu

usage="usage: $0 [PREFIX]   (default: ~/.local)"
die() {
  printf 'uninstall.sh: %s\n' "$1" >&2
  exit 1
}

case $# in
  0) prefix=${HOME:?HOME is not set; give the prefix}/.local ;;
  1) case $1 in -h | --help) echo "$usage"; exit 0 ;; esac
     prefix=$1 ;;
  *) die "$usage" ;;
esac
[ -n "$prefix" ] || die "the prefix is empty"
case $prefix in
  /*) ;;
  *) prefix=$(pwd)/$prefix ;;
esac

manifest=$prefix/share/zelvanor/installed
[ -f "$manifest" ] || die "Zelvanor is not installed in $prefix (no $manifest)"
record=$(cat -- "$manifest")

# The record names paths inside the prefix only; anything else means it is
# not install.sh's, and nothing is taken away.
while IFS= read -r line; do
  path=${line#? }
  case $line in
    [fd]' '*) ;;
    *) die "$manifest: not a record of install.sh: $line" ;;
  esac
  case /$path/ in
    *'/../'* | //*) die "$manifest: not a path in the prefix: $path" ;;
  esac
done <<EOF
$record
EOF

printf '%s\n' "$record" | sed -n 's/^f //p' | while IFS= read -r path; do
  rm -f -- "$prefix/$path"
done
rm -f -- "$manifest"
# Deepest first: the record lists parents before what is in them.
printf '%s\n' "$record" | sed -n 's/^d //p' | sed -n '1!G;h;$p' |
  while IFS= read -r path; do
    if [ "$path" = . ]; then
      rmdir -- "$prefix" 2>/dev/null || true
    else
      rmdir -- "$prefix/$path" 2>/dev/null || true
    fi
  done

applications=$prefix/share/applications
if [ -f "$applications/mimeinfo.cache" ] &&
  command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$applications" ||
    echo "uninstall.sh: could not update $applications/mimeinfo.cache" >&2
fi
icons=$prefix/share/icons/hicolor
if [ -f "$icons/icon-theme.cache" ] &&
  command -v gtk-update-icon-cache >/dev/null 2>&1; then
  gtk-update-icon-cache -q -f -t "$icons" ||
    echo "uninstall.sh: could not update $icons/icon-theme.cache" >&2
fi

echo "Zelvanor is taken away from $prefix."
