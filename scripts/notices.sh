#!/bin/sh
# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Writes the third-party notices of the binaries whose link maps are given:
# each Debian package that put code into them (an object the linker loaded,
# or an archive it took members from; shared libraries put in none), with
# its version, the licences of what was taken, what was taken, and the
# package's copyright file, which holds the full texts. It fails on a file
# that no package owns and on a package or member it knows no licence for,
# so a new toolchain cannot slip in an unknown licence.
# Usage: scripts/notices.sh OUTPUT MAP...
set -eu
out=$1
shift
LC_ALL=C
export LC_ALL

# The licence of what a member of a package carries, by the member's name,
# as the package's copyright file gives it for the sources. The gdtoa
# members of libmingwex and mingw_pformat do the float formatting; crt2.o and
# libmingw32 are mingw-w64's start-up code.
licence_of() { # package member
    case $1:$2 in
    libc6-dev:*) echo "LGPL-2.1-or-later, with unlimited permission to link the start-up files" ;;
    libgcc-[0-9]*-dev:* | libstdc++-[0-9]*-dev:* | gcc-mingw-w64-*:* | g++-mingw-w64-*:*)
        echo "GPL-3.0-or-later WITH GCC-exception-3.1" ;;
    mingw-w64-*-dev:*-qnan.o) echo David-Gay ;;
    mingw-w64-*-dev:crt2.o | mingw-w64-*-dev:*_libmingw32_a-*) echo public-domain ;;
    mingw-w64-*-dev:*-dmisc.o | mingw-w64-*-dev:*-dtoa.o | mingw-w64-*-dev:*-g__fmt.o | \
        mingw-w64-*-dev:*-g_[dfx]fmt.o | mingw-w64-*-dev:*-gdtoa.o | \
        mingw-w64-*-dev:*-gethex.o | mingw-w64-*-dev:*-gmisc.o | \
        mingw-w64-*-dev:*-hd_init.o | mingw-w64-*-dev:*-hexnan.o | \
        mingw-w64-*-dev:*_a-misc.o | mingw-w64-*-dev:*-smisc.o | \
        mingw-w64-*-dev:*-strtod*.o | mingw-w64-*-dev:*-strtof.o | \
        mingw-w64-*-dev:*-strtopx.o | mingw-w64-*-dev:*-sum.o | mingw-w64-*-dev:*-ulp.o | \
        mingw-w64-*-dev:*-mingw_pformat.o)
        echo Lucent ;;
    mingw-w64-*-dev:*) echo ZPL-2.1 ;;
    *) return 1 ;;
    esac
}

# Which package installed a file; the map may name it by a path with "..".
package_of() {
    path=$(realpath -m "$1")
    for candidate in "$path" "${path#/usr}"; do
        owner=$(dpkg-query -S "$candidate" 2>/dev/null | sed -n '1s/: .*//p')
        [ -z "$owner" ] || { echo "$owner"; return 0; }
    done
    echo "notices: no package owns $1" >&2
    return 1
}

# What the maps say was linked in: "FILE" for an object, "ARCHIVE MEMBER" for
# an archive member; our own objects are given by relative paths.
taken=$(mktemp)
rows=$(mktemp)
trap 'rm -f "$taken" "$rows"' EXIT
sed -n -e 's/^LOAD \(\/.*\.o\)$/\1/p' \
    -e 's/^\(\/[^ (]*\.a\)(\([^)]*\))$/\1 \2/p' "$@" | sort -u >"$taken"
[ -s "$taken" ] || { echo "notices: the maps name nothing linked: $*" >&2; exit 1; }

# One row for each: package, licence, file; each file's package asked once.
while read -r file member; do
    [ "$file" = "${last:-}" ] || pkg=$(package_of "$file")
    last=$file
    licence=$(licence_of "$pkg" "${member:-${file##*/}}") || {
        echo "notices: no licence known for $pkg ($file${member:+ $member})" >&2
        exit 1
    }
    printf '%s\t%s\t%s\n' "$pkg" "$licence" "${file##*/}${member:+($member)}"
done <"$taken" >"$rows"
list=$(sort -u "$rows")

{
    echo "Third-party code in these binaries, as linked in from Debian's packages."
    echo "Each package's copyright file follows, as Debian ships it."
    for pkg in $(printf '%s\n' "$list" | cut -f1 | sort -u); do
        echo
        echo "================================================================"
        echo "Package: $pkg"
        echo "Version: $(dpkg-query -W -f='${Version}' "$pkg")"
        printf '%s\n' "$list" | awk -F'\t' -v p="$pkg" '$1 == p { print $2 }' |
            sort -u | paste -sd';' | sed 's/;/; /g; s/^/Licences: /'
        printf '%s\n' "$list" | awk -F'\t' -v p="$pkg" '$1 == p { print $3 }' |
            sed 's/(.*//' | sort | uniq -c | awk '{ printf "Linked: %s (%d)\n", $2, $1 }'
        echo "----------------------------------------------------------------"
        cat "/usr/share/doc/${pkg%%:*}/copyright"
    done
} >"$out"
