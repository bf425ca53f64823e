#!/usr/bin/env bash
# Fetches Debian source packages for the builds that compile dependencies themselves (the Windows
# cross build, the web page) into a cache folder, and prints each unpacked tree's path.
#   scripts/fetch-sources.sh [--dir DIR] PACKAGE...
# DIR defaults to $MODEMVOICE_SOURCES_DIR, else build-sources/ in the checkout. PACKAGE's tree
# goes to DIR/PACKAGE/<tree>/; a package already there is not fetched again. The CMake builds
# only read these trees: configuring never touches the package system.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${MODEMVOICE_SOURCES_DIR:-$root/build-sources}"

usage() { echo "usage: $0 [--dir DIR] PACKAGE..." >&2; exit 2; }
packages=()
while [ $# -gt 0 ]; do
    case "$1" in
        --dir) [ $# -ge 2 ] || usage; dir="$2"; shift 2 ;;
        --dir=*) dir="${1#--dir=}"; shift ;;
        -h|--help) usage ;;
        -*) echo "$0: unknown option $1" >&2; usage ;;
        *) packages+=("$1"); shift ;;
    esac
done
[ ${#packages[@]} -gt 0 ] || usage
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
apt_lock=(-o DPkg::Lock::Timeout=900)

# The unpacked tree in DIR/PACKAGE, if a complete one is there (the fetch writes a stamp last).
tree_of() {
    local stamp="$dir/$1/.tree"
    [ -f "$stamp" ] || return 1
    local tree
    tree="$dir/$1/$(cat "$stamp")"
    [ -d "$tree" ] || return 1
    echo "$tree"
}

# apt fetches sources only with a deb-src entry: the same archives as this machine's deb entries.
have_deb_src() {
    grep -hqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' \
        /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources
}
add_deb_src() {
    shopt -s nullglob
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        # The same stanzas as source entries; their Types lines name only the binary kind here.
        sed -E 's/^Types:.*/Types: deb-src/' "$f" |
            $sudo tee "/etc/apt/sources.list.d/$(basename "$f" .sources)-src.sources" >/dev/null
    done
    shopt -u nullglob
    if [ -f /etc/apt/sources.list ] && grep -qE '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list
    then
        sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' /etc/apt/sources.list |
            $sudo tee /etc/apt/sources.list.d/modemvoice-src.list >/dev/null
    fi
}

# Sets up apt once, before the first package that is not in the cache yet.
apt_ready=0
prepare_apt() {
    [ "$apt_ready" -eq 0 ] || return 0
    apt_ready=1
    local need_update=0
    if ! have_deb_src; then
        add_deb_src
        need_update=1
    fi
    # dpkg-source (dpkg-dev) unpacks the packages and applies Debian's patches.
    if ! command -v dpkg-source >/dev/null; then
        $sudo apt-get "${apt_lock[@]}" update -q >&2
        $sudo apt-get "${apt_lock[@]}" install -y -q --no-install-recommends dpkg-dev >&2
        need_update=0
    fi
    # A source index is needed too, even when the entries are there.
    apt-get source --print-uris -qq "$1" >/dev/null 2>&1 || need_update=1
    if [ "$need_update" -eq 1 ]; then
        $sudo apt-get "${apt_lock[@]}" update -q >&2
    fi
}

# Downloads PACKAGE's source files into WORK and unpacks them with Debian's patches applied.
# The archive may lack a detached upstream signature (*.asc) that the .dsc lists: apt has checked
# the tarball itself against the signed index, so such an entry is dropped rather than failing.
fetch_into() {
    local work="$1" package="$2" files file missing=()
    files=$(apt-get source --print-uris -qq "$package" | awk "/^'/ {print \$2}") || return 1
    [ -n "$files" ] || return 1
    (cd "$work" && apt-get source -q --download-only "$package" >&2) || true
    for file in $files; do
        [ -f "$work/$file" ] || missing+=("$file")
    done
    local dsc
    dsc=$(printf '%s\n' $files | grep '\.dsc$' | head -n 1)
    [ -n "$dsc" ] && [ -f "$work/$dsc" ] || return 1
    for file in "${missing[@]}"; do
        case "$file" in
            *.asc) echo "$0: $file is not in the archive; unpacking without it" >&2
                   sed -i "/ ${file//./\\.}\$/d" "$work/$dsc" ;;
            *) echo "$0: $file could not be downloaded" >&2; return 1 ;;
        esac
    done
    (cd "$work" && dpkg-source -x "$dsc" >&2)
}

# One fetch at a time into the cache, so that parallel builds can share it.
exec 9>"$dir/.lock"
flock 9

for package in "${packages[@]}"; do
    if tree=$(tree_of "$package"); then
        echo "$tree"
        continue
    fi
    prepare_apt "$package"
    echo "Fetching $package's source package into $dir/$package" >&2
    work="$dir/$package.partial"
    rm -rf "$work"
    mkdir -p "$work"
    if ! fetch_into "$work" "$package"; then
        rm -rf "$work"
        echo "$0: apt-get source $package failed" >&2
        exit 1
    fi
    # The tree is the one folder apt-get unpacked; the archives it came from are not kept.
    trees=()
    for d in "$work"/*/; do trees+=("$(basename "$d")"); done
    if [ ${#trees[@]} -ne 1 ]; then
        rm -rf "$work"
        echo "$0: apt-get source $package did not unpack one tree" >&2
        exit 1
    fi
    find "$work" -maxdepth 1 -type f -delete
    rm -rf "${dir:?}/$package"
    mv "$work" "$dir/$package"
    echo "${trees[0]}" >"$dir/$package/.tree"
    tree_of "$package"
done
