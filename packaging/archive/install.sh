#!/bin/sh
# Installs Zelvanor from this unpacked archive for one user, so the desktop's
# menu shows it: into ~/.local by default, or into the prefix given.
#
#   ./install.sh [PREFIX]
#
# It records what it puts there (PREFIX/share/zelvanor/installed): the files,
# and the directories it had to make. uninstall.sh takes away exactly those.
set -eu

usage="usage: $0 [PREFIX]   (default: ~/.local)"
die() {
  printf 'install.sh: %s\n' "$1" >&2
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
  *'
'*) die "the prefix has a line break in it" ;;
  /*) ;;
  *) prefix=$(pwd)/$prefix ;;
esac

here=$(cd -- "$(dirname -- "$0")" && pwd)
app_id=invalid.zelvanor.Zelvanor
# What goes where, relative to both this folder and the prefix.
files="bin/zelvanor
share/applications/$app_id.desktop
share/icons/hicolor/scalable/apps/zelvanor.svg
share/metainfo/$app_id.metainfo.xml
share/man/man6/zelvanor.6.gz"
for file in $files; do
  [ -f "$here/$file" ] ||
    die "$here/$file is missing; unpack the whole archive"
done

manifest=$prefix/share/zelvanor/installed
# A second install keeps the first one's record: the directories it made are
# still to be taken away by uninstall.sh.
record=
[ -f "$manifest" ] && record=$(cat -- "$manifest")
note() {
  printf '%s\n' "$record" | grep -qxF -- "$1" ||
    record=$(printf '%s\n%s' "$record" "$1")
}

# Makes the directory (relative to the prefix) with any missing parents,
# parents first, and notes each one made.
make_dir() {
  if [ "$1" = . ]; then
    [ -d "$prefix" ] && return 0
    mkdir -p -- "$prefix"
  else
    [ -d "$prefix/$1" ] && return 0
    make_dir "$(dirname -- "$1")"
    mkdir -- "$prefix/$1"
  fi
  note "d $1"
}

make_dir share/zelvanor
for file in $files; do
  make_dir "$(dirname -- "$file")"
  note "f $file"
done
# The record is written before any file is copied, so that an install cut
# short can still be taken away.
printf '%s\n' "$record" | sed '/^$/d' >"$manifest.new"
mv -f -- "$manifest.new" "$manifest"

# The launcher starts the program by its full path: PREFIX/bin need not be on
# the PATH the desktop starts programs with. Quoted and escaped as launchers
# require: \ " ` $ get a backslash, then every backslash is doubled, as is %.
exec_path=$(printf '%s' "$prefix/bin/zelvanor" |
  sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')

# Copied beside the target first and then renamed over it, so that a running
# game is not overwritten in place.
put() {
  target=$prefix/$1
  cp -- "$here/$1" "$target.new"
  chmod "$2" "$target.new"
  mv -f -- "$target.new" "$target"
}
put bin/zelvanor 755
launcher=share/applications/$app_id.desktop
while IFS= read -r line; do
  case $line in
    Exec=*) printf 'Exec="%s"\n' "$exec_path" ;;
    *) printf '%s\n' "$line" ;;
  esac
done <"$here/$launcher" >"$prefix/$launcher.new"
chmod 644 "$prefix/$launcher.new"
mv -f -- "$prefix/$launcher.new" "$prefix/$launcher"
put share/icons/hicolor/scalable/apps/zelvanor.svg 644
put share/metainfo/$app_id.metainfo.xml 644
put share/man/man6/zelvanor.6.gz 644

# Desktops watch these directories and see the new launcher and icon. Caches
# that some desktops keep of them are brought up to date, where they exist;
# none is made, as uninstall.sh could not tell whether to take it away.
applications=$prefix/share/applications
if [ -f "$applications/mimeinfo.cache" ] &&
  command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$applications" ||
    echo "install.sh: could not update $applications/mimeinfo.cache" >&2
fi
icons=$prefix/share/icons/hicolor
if [ -f "$icons/icon-theme.cache" ] &&
  command -v gtk-update-icon-cache >/dev/null 2>&1; then
  gtk-update-icon-cache -q -f -t "$icons" ||
    echo "install.sh: could not update $icons/icon-theme.cache" >&2
fi

echo "Zelvanor is installed: start it from the desktop's menu (Games), or run"
echo "  $prefix/bin/zelvanor"
# Menus list the launchers in ~/.local/share and in XDG_DATA_DIRS only.
menu_dirs=${XDG_DATA_HOME:-${HOME:-}/.local/share}
menu_dirs=$menu_dirs:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}
case :$menu_dirs: in
  *":$prefix/share:"* | *":$prefix/share/:"*) ;;
  *) echo "The menu shows it once $prefix/share is in XDG_DATA_DIRS." ;;
esac
echo "uninstall.sh, given the same prefix, takes it away again."
