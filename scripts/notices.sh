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
# With --leave-out STATUS, for a build to run or install, a failure is not
# the build's: OUTPUT is removed, the reason is said in one line and written
# to STATUS, and the status is 0; STATUS is empty when the notices are
# written. A release refuses a build whose STATUS is not empty.
# Usage: scripts/notices.sh [--leave-out STATUS] OUTPUT MAP...
set -eu
if [ "$1" = --leave-out ]; then
    status=$2
    shift 2
    if "$0" "$@" 2>"$status"; then
        cat "$status" >&2
        : >"$status"
        exit 0
    fi
    rm -f "$1"
    why=$(tail -n 1 "$status")
    echo "Third-party notices left out: ${why#notices: }" | tee "$status" >&2
    exit 0
fi
out=$1
shift
LC_ALL=C
export LC_ALL

# The licence of what a package put in: an object by its name, an archive
# member as ARCHIVE(MEMBER), as the package's copyright file gives it for
# the sources. A whole archive takes one rule only where that file gives it
# one licence: GCC's runtime libraries, and mingw-w64's import libraries,
# made from its .def files. The gdtoa members of libmingwex and
# mingw_pformat do the float formatting; crt2.o and libmingw32 are
# mingw-w64's start-up code. Anything else is unknown, and fails.
licence_of() { # package[:arch] item
    gcc='GPL-3.0-or-later WITH GCC-exception-3.1'
    case ${1%%:*}:$2 in
    libc6-dev:Scrt1.o | libc6-dev:crti.o | libc6-dev:crtn.o)
        echo "LGPL-2.1-or-later, with unlimited permission to link the start-up files" ;;
    libgcc-[0-9]*-dev:crtbeginS.o | libgcc-[0-9]*-dev:crtendS.o | \
        libgcc-[0-9]*-dev:libgcc.a\(*\) | libgcc-[0-9]*-dev:libgcc_eh.a\(*\) | \
        libstdc++-[0-9]*-dev:libstdc++.a\(*\)) echo "$gcc" ;;
    gcc-mingw-w64-*:crtbegin.o | gcc-mingw-w64-*:crtend.o | \
        gcc-mingw-w64-*:libgcc.a\(*\) | gcc-mingw-w64-*:libgcc_eh.a\(*\) | \
        g++-mingw-w64-*:libstdc++.a\(*\)) echo "$gcc" ;;
    mingw-w64-*-dev:crt2.o | mingw-w64-*-dev:libmingw32.a\(lib32_libmingw32_a-*.o\))
        echo public-domain ;;
    mingw-w64-*-dev:libmingwex.a\(*-qnan.o\)) echo David-Gay ;;
    mingw-w64-*-dev:libmingwex.a\(lib32_libmingwex_a-*\))
        case ${2#*_a-} in
        dmisc.o\) | dtoa.o\) | g__fmt.o\) | g_[dfx]fmt.o\) | gdtoa.o\) | gethex.o\) | \
            gmisc.o\) | hd_init.o\) | hexnan.o\) | misc.o\) | smisc.o\) | strtod*.o\) | \
            strtof.o\) | strtopx.o\) | sum.o\) | ulp.o\) | mingw_pformat.o\))
            echo Lucent ;;
        btowc.o\) | fopen64.o\) | fseeko64.o\) | ftello64.o\) | lseek64.o\) | \
            mingw_matherr.o\) | mingw_vsnprintf.o\) | mingw_vsprintf.o\) | strnlen.o\) | \
            wcsnlen.o\) | wctob.o\) | wctype.o\))
            echo ZPL-2.1 ;;
        *) return 1 ;;
        esac ;;
    mingw-w64-*-dev:libmsvcrt.a\(lib32_libmsvcrt_common_a-*\) | \
        mingw-w64-*-dev:libmsvcrt.a\(lib32_libmsvcrt_extra_a-*\))
        case ${2#*_a-} in
        acrt_iob_func.o\) | mbrtowc.o\) | wcrtomb.o\) | ___mb_cur_max_func.o\) | \
            invalid_parameter_handler.o\) | lc_locale_func.o\) | rand_s.o\))
            echo ZPL-2.1 ;;
        *) return 1 ;;
        esac ;;
    mingw-w64-*-dev:libmsvcrt.a\(libmsvcrt_def[hst]*.o\) | \
        mingw-w64-*-dev:libkernel32.a\(libkernel32[hst]*.o\)) echo ZPL-2.1 ;;
    *) return 1 ;;
    esac
}

# What the maps say was linked in: "FILE" for an object, "ARCHIVE MEMBER" for
# an archive member; our own objects are given by relative paths.
taken=$(mktemp)
rows=$(mktemp)
owners=$(mktemp)
paths=$(mktemp)
found=$(mktemp)
trap 'rm -f "$taken" "$rows" "$owners" "$paths" "$found"' EXIT
sed -n -e 's/^LOAD \(\/.*\.o\)$/\1/p' \
    -e 's/^\(\/[^ (]*\.a\)(\([^)]*\))$/\1 \2/p' "$@" | sort -u >"$taken"
[ -s "$taken" ] || { echo "notices: the maps name nothing linked: $*" >&2; exit 1; }

# Which package installed each file, as "FILE<tab>PACKAGE": the maps may name
# a file by a path with "..", and dpkg may know it without /usr. dpkg is
# asked once for all the files: each question reads every package's list.
cut -d ' ' -f 1 "$taken" | sort -u | while read -r file; do
    path=$(realpath -m "$file")
    printf '%s %s %s\n' "$file" "$path" "${path#/usr}"
done >"$paths"
# shellcheck disable=SC2046 # one word a path, as the maps give them
dpkg-query -S $(cut -d ' ' -f 2- "$paths") >"$found" 2>/dev/null || true
awk -F ': ' 'FILENAME == ARGV[1] {
        if ($1 !~ /^diversion by / && !($2 in owner)) owner[$2] = $1
        next
    }
    { split($0, f, " "); print f[1] "\t" (f[2] in owner ? owner[f[2]] : owner[f[3]]) }' \
    "$found" "$paths" >"$owners"

package_of() {
    owner=$(awk -F '\t' -v file="$1" '$1 == file { print $2 }' "$owners")
    [ -n "$owner" ] || { echo "notices: no package owns $1" >&2; return 1; }
    echo "$owner"
}

# One row for each: package, licence, file; each file's package asked once.
while read -r file member; do
    [ "$file" = "${last:-}" ] || pkg=$(package_of "$file")
    last=$file
    licence=$(licence_of "$pkg" "${file##*/}${member:+($member)}") || {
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
