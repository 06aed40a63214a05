#!/usr/bin/env bash
# Reads the PE headers of every program and DLL in the Windows zip: each must have ASLR with
# 64-bit addresses (DYNAMIC_BASE, HIGH_ENTROPY_VA) and DEP (NX_COMPAT), and our program must
# call the stack protector's check. The DLLs built elsewhere (Qt, Hunspell, the compiler's
# runtime) are only listed for the stack protector: theirs is their builders' choice.
#   tests/windows-hardening-check.sh ZIP
set -euo pipefail
zip=$1
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unzip -q "$zip" -d "$scratch"

failures=0
programs=0
while IFS= read -r -d '' file; do
    name=${file#"$scratch"/*/}
    headers=$("$objdump" -p "$file")
    characteristics=$(sed -n '/^DllCharacteristics/,/^SizeOfStackReserve/p' <<<"$headers" | sed '$d')
    # An import of __stack_chk_fail means functions check their canary before returning.
    ssp=no
    grep -Eq '^\s+[0-9a-f]+\s+[0-9]+\s+__stack_chk_fail$' <<<"$headers" && ssp=yes
    # shellcheck disable=SC2086 # one line of the header's words
    echo "$name:" $characteristics "; stack protector: $ssp"
    for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
        grep -qw "$flag" <<<"$characteristics" || { echo "FAIL: $name lacks $flag" >&2; failures=$((failures + 1)); }
    done
    if [[ $name == *.exe ]]; then
        programs=$((programs + 1))
        [ "$ssp" = yes ] || { echo "FAIL: $name is built without the stack protector" >&2; failures=$((failures + 1)); }
    fi
done < <(find "$scratch" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0 | sort -z)

[ "$programs" -ge 1 ] || { echo "FAIL: no program in $zip" >&2; exit 1; }
[ "$failures" -eq 0 ] || exit 1
echo "every program and DLL in $(basename "$zip") has ASLR and DEP, the program the stack protector"
