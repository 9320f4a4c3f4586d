#!/usr/bin/env bash
# check-win32.sh BIN: the Windows module's export table and its imports.
set -euo pipefail
bin=$1
objdump=i686-w64-mingw32-objdump
dump=$($objdump -p "$bin/pomrel.dll")

# GetFileDecInfo by name at ordinal 1.
echo "$dump" | grep -Eq '^[[:space:]]*\[ *[0-9]+\] \+base\[ *1\].* GetFileDecInfo$' \
  || { echo "check-win32: GetFileDecInfo is not exported at ordinal 1" >&2; echo "$dump" | sed -n '/Export Address/,/^$/p' >&2; exit 1; }

# Only system DLLs (and our own companions) at run time.
allowed='^(KERNEL32|USER32|ADVAPI32|OLE32|OLEAUT32|SHELL32|MSVCRT|api-ms-win-.*|quonda)\.dll$'
for f in "$bin"/*.dll "$bin"/*.exe; do
  [ -e "$f" ] || continue
  for dll in $($objdump -p "$f" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
    echo "$dll" | grep -Eiq "$allowed" || { echo "check-win32: $(basename "$f") imports $dll" >&2; exit 1; }
  done
done
echo "check-win32: exports and imports of $(basename "$bin")/ are as expected"
