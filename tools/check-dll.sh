#!/usr/bin/env bash
# Checks what the game's loader sees in the built DLL: the export table's module
# name, exactly the seven entry points by name, and imports of system DLLs only.
set -euo pipefail
dll=${1:?usage: check-dll.sh ddraw.dll}
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
dump=$("$objdump" -p "$dll")
fail=0

name=$(awk '/^Name[ \t]+[0-9a-f]+[ \t]/{print $3}' <<<"$dump")
[ "$name" = "morva.dll" ] || { echo "export table names '$name', not morva.dll"; fail=1; }

exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | awk '/\[ *[0-9]+\]/{print $3}' | sort | tr '\n' ' ')
want="AcquireDDThreadLock D3DParseUnknownCommand DDInternalLock DDInternalUnlock DirectDrawCreate DirectDrawEnumerateA ReleaseDDThreadLock "
[ "$exports" = "$want" ] || { echo "exports: $exports"; echo "wanted:  $want"; fail=1; }

imports=$(awk '/DLL Name:/{print toupper($3)}' <<<"$dump" | sort -u | tr '\n' ' ')
for dll_name in $imports; do
  case "$dll_name" in
    KERNEL32.DLL|USER32.DLL|MSVCRT.DLL|GDI32.DLL|ADVAPI32.DLL|AVIFIL32.DLL|MSVFW32.DLL|OLE32.DLL) ;;
    *) echo "imports $dll_name, which is not a system DLL"; fail=1 ;;
  esac
done
[ "$fail" -eq 0 ] && echo "ok: morva.dll, 7 exports, imports: $imports"
exit "$fail"
