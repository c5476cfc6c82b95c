#!/bin/sh
# Installs Zelvanor from this unpacked archive for one user, so the desktop's
# menu shows it: into ~/.local by default, or into the prefix given.
#
#   ./install.sh [PREFIX]
#
# It records what it puts there (PREFIX/share/zelvanor/installed): each file
# with its SHA-256 sum, and each folder it had to make, those above a new
# prefix included. uninstall.sh takes away exactly those. It replaces only a
# file it put there itself, still as it was; anything else in its way (a
# file of the player's, a link, a folder leading out of the prefix, a file
# of the system's packages) it names, and changes nothing.
set -eu
# cd looks for a relative folder in CDPATH before the current one, and then
# prints where it went.
unset CDPATH
here=$(cd -P -- "$(dirname -- "$0")" && pwd -P)
[ -f "$here/prefix.sh" ] || {
  echo "install.sh: $here/prefix.sh is missing; unpack the whole archive" >&2
  exit 1
}
# shellcheck source=prefix.sh
. "$here/prefix.sh"
take_prefix "$@"

app_id=invalid.zelvanor.Zelvanor
launcher=share/applications/$app_id.desktop
# What goes where, relative to both this folder and the prefix.
files="bin/zelvanor
$launcher
share/icons/hicolor/scalable/apps/zelvanor.svg
share/metainfo/$app_id.metainfo.xml
share/man/man6/zelvanor.6.gz"
for file in $files; do
  [ -f "$here/$file" ] ||
    die "$here/$file is missing; unpack the whole archive"
done

# Where dpkg owns the files or their folders, as in /usr, they are the
# system's packages' to change: replaced, they would be taken away by
# uninstall.sh while dpkg still lists them.
if command -v dpkg >/dev/null 2>&1; then
  set --
  for file in $files; do
    set -- "$@" "$prefix/${file%/*}" "$prefix/$file"
  done
  owners=$(dpkg -S -- "$@" 2>/dev/null | grep ': /') || true
  owned=$(printf '%s\n' "$owners" | sed -n '1s/^[^/]*: //p')
  if printf '%s\n' "$owners" |
    grep -Eq '^([^/]*, )?zelvanor(:[^ ,]*)?(, [^/]*)?: /'; then
    die "$owned is the Debian package zelvanor's: take that away with" \
      "sudo apt remove zelvanor, or give another prefix"
  fi
  [ -z "$owned" ] ||
    die "$owned is the system's packages' (dpkg -S lists it):" \
      "give another prefix, such as /usr/local"
fi

record=
if [ -e "$manifest" ] || [ -L "$manifest" ]; then
  read_record
fi

# Nothing is written through a link, nor out of the prefix: the folder each
# file goes in is yet to be made, or is one of the prefix's own once links
# are followed; and each file's place is free, or holds what install.sh put
# there as its record says, which an update replaces.
for file in $files share/zelvanor/installed; do
  place=$prefix/${file%/*}
  while [ "$place" != "$prefix" ] && [ ! -e "$place" ] && [ ! -L "$place" ]; do
    place=${place%/*}
  done
  if [ -e "$place" ] || [ -L "$place" ]; then
    [ -d "$place" ] && inside "$place" ||
      die "$place is no folder of the prefix" \
        "(it leads to $(realpath -m -- "$place")); nothing is changed"
  fi
done
for file in $files; do
  target=$prefix/$file
  if [ -L "$target" ]; then
    die "$target is a link, which install.sh did not make; nothing is changed"
  elif [ -e "$target" ]; then
    [ -f "$target" ] &&
      printf '%s\n' "$record" | grep -qxF -- "f $(sum <"$target") $file" ||
      die "$target is in the way: install.sh did not put it there," \
        "or it has changed since; nothing is changed"
  fi
done

note() { # a line of the record
  case "
$record
" in
    *"
$1
"*) ;;
    *) record="$record
$1" ;;
  esac
}
# Makes the folder with any missing parents, parents first, and notes each
# one made.
make_dir() { # folder, its path from the prefix: "." the prefix, ".." above
  [ -d "${1:-/}" ] && return 0
  case $2 in
    .) up=.. ;;
    ..*) up=../$2 ;;
    */*) up=${2%/*} ;;
    *) up=. ;;
  esac
  make_dir "${1%/*}" "$up"
  mkdir -- "$1"
  note "d $2"
}
make_dir "$prefix/share/zelvanor" share/zelvanor
for file in $files; do
  make_dir "$prefix/${file%/*}" "${file%/*}"
done

# The launcher starts the program by its full path: PREFIX/bin need not be on
# the PATH the desktop starts programs with. Quoted and escaped as launchers
# require: \ " ` $ get a backslash, then every backslash is doubled, as is %.
exec_path=$(printf '%s' "$prefix/bin/zelvanor" |
  sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
# The file as it is installed.
content() { # file
  if [ "$1" = "$launcher" ]; then
    while IFS= read -r line; do
      case $line in
        Exec=*) printf 'Exec="%s"\n' "$exec_path" ;;
        *) printf '%s\n' "$line" ;;
      esac
    done <"$here/$1"
  else
    cat -- "$here/$1"
  fi
}

# Each file is written into a folder made fresh beside its place, which no
# one else can write into, and renamed over the place: nothing is written
# through a link that was there, and a running game is not overwritten in
# place.
fresh=
trap '[ -z "$fresh" ] || rm -rf -- "$fresh"' EXIT
trap 'exit 1' HUP INT TERM
put() { # path in the prefix, mode, the command that writes the content
  place=$prefix/$1
  mode=$2
  shift 2
  fresh=$(mktemp -d -- "${place%/*}/.zelvanor-XXXXXX")
  "$@" >"$fresh/file"
  chmod "$mode" "$fresh/file"
  mv -f -T -- "$fresh/file" "$place"
  rmdir -- "$fresh"
  fresh=
}

# The record keeps the sums of what was installed before beside those of
# what is installed now, and is written before any file is copied: an
# install cut short, an update's included, can still be taken away or done
# again.
for file in $files; do
  note "f $(content "$file" | sum) $file"
done
record_lines() {
  printf '%s\n' "$record" | sed '/^$/d'
}
put share/zelvanor/installed 644 record_lines
for file in $files; do
  case $file in
    bin/*) put "$file" 755 content "$file" ;;
    *) put "$file" 644 content "$file" ;;
  esac
done

update_caches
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
