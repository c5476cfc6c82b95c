# What install.sh and uninstall.sh both read: the prefix as the player meant
# it, the record of what install.sh put there, and whether a path lies in
# the prefix. Read by both with "."; it only defines.

die() { # words of one line
  printf '%s: %s\n' "${0##*/}" "$*" >&2
  exit 1
}

# Sets prefix from the script's arguments: ~/.local, or the one given, as an
# absolute path without ".", "..", a doubled or a trailing slash. Links in
# it are kept, so that the launcher names the program as the player did.
take_prefix() { # the script's arguments
  usage="usage: $0 [PREFIX]   (default: ~/.local)"
  case $# in
    0) prefix=${HOME:?HOME is not set; give the prefix}/.local ;;
    1) case $1 in -h | --help) echo "$usage"; exit 0 ;; esac
       prefix=$1 ;;
    *) die "$usage" ;;
  esac
  case $prefix in
    '') die "the prefix is empty" ;;
    *'
'*) die "the prefix has a line break in it" ;;
    '~'*) die "the prefix $prefix starts with ~, which the shell expands" \
            "only where it is not quoted: write it unquoted," \
            "or \$HOME in its place" ;;
  esac
  prefix=$(realpath -m -s -- "$prefix")
  [ "$prefix" != / ] ||
    die "the prefix is the root folder; give one of its own," \
      "such as /usr/local"
  manifest=$prefix/share/zelvanor/installed
}

# The SHA-256 sum of what comes in.
sum() {
  sha256sum | cut -d ' ' -f 1
}

# Whether the path, which exists, is the prefix or in it once every link on
# the way is followed.
real_prefix=
inside() { # path
  [ -n "$real_prefix" ] || real_prefix=$(realpath -e -- "$prefix") || return 1
  real=$(realpath -e -- "$1") || return 1
  case $real in
    "$real_prefix" | "$real_prefix"/*) ;;
    *) return 1 ;;
  esac
}

# Whether the record's path is one in the prefix: relative, without "." or
# "..", or a folder above it that install.sh made for it: "..", "../.." and
# so on.
in_prefix() { # path
  case /$1/ in
    *'/../'* | *'/./'* | *//*) return 1 ;;
  esac
}
above() { # path
  up=$1
  while [ "$up" != .. ]; do
    case $up in
      ../?*) up=${up#../} ;;
      *) return 1 ;;
    esac
  done
}

# Sets record to the lines of the record, which is a file in the prefix and
# not a link, each line "f SUM PATH" (a file and its SHA-256 sum) or
# "d PATH" (a folder install.sh made, "." the prefix). A record that reads
# otherwise is not install.sh's: nothing is changed.
read_record() {
  [ -f "$manifest" ] && [ ! -L "$manifest" ] && inside "$manifest" ||
    die "$manifest is not a record of install.sh; nothing is changed"
  record=$(cat -- "$manifest")
  while IFS= read -r line; do
    case $line in
      '') ;;
      'f '*)
        entry=${line#f }
        checksum=${entry%% *}
        file=${entry#"$checksum" }
        case $checksum in *[!0-9a-f]*) checksum= ;; esac
        [ ${#checksum} = 64 ] && [ "$file" != "$entry" ] &&
          in_prefix "$file" || line=bad ;;
      'd '*)
        entry=${line#d }
        [ "$entry" = . ] || above "$entry" || in_prefix "$entry" || line=bad ;;
      *) line=bad ;;
    esac
    [ "$line" != bad ] ||
      die "$manifest is not a record of install.sh; nothing is changed"
  done <<EOF
$record
EOF
}

# Brings up to date the caches some desktops keep of the prefix's launchers
# and icons, where they exist; none is made, as uninstall.sh could not tell
# whether to take it away.
update_caches() {
  applications=$prefix/share/applications
  if [ -f "$applications/mimeinfo.cache" ] &&
    command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$applications" ||
      echo "${0##*/}: could not update $applications/mimeinfo.cache" >&2
  fi
  icons=$prefix/share/icons/hicolor
  if [ -f "$icons/icon-theme.cache" ] &&
    command -v gtk-update-icon-cache >/dev/null 2>&1; then
    gtk-update-icon-cache -q -f -t "$icons" ||
      echo "${0##*/}: could not update $icons/icon-theme.cache" >&2
  fi
}
