#!/usr/bin/env bash
# check-win32.sh BIN: the Windows module's export table and its imports.
set -euo pipefail
bin=$1
objdump=i686-w64-mingw32-objdump
dump=$($objdump -p "$bin/pomrel.dll")

# GetFileDecInfo by name at ordinal 1: the name table gives the entry's index,
# which plus the ordinal base is its ordinal.
base=$(echo "$dump" | sed -n 's/.*Ordinal Base[[:space:]]*\([0-9][0-9]*\).*/\1/p' | head -n 1)
index=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *\([0-9]*\)\] GetFileDecInfo$/\1/p')
if [ -z "$base" ] || [ -z "$index" ] || [ $((base + index)) -ne 1 ]; then
  echo "check-win32: GetFileDecInfo is not exported by name at ordinal 1" >&2
  echo "$dump" | sed -n '/Export Address/,/^$/p;/Ordinal\/Name Pointer/,/^$/p' >&2
  exit 1
fi

# Only system DLLs (and our own companions) at run time.
allowed='^(KERNEL32|USER32|ADVAPI32|OLE32|OLEAUT32|SHELL32|MSVCRT|api-ms-win-.*|quonda)\.dll$'
for f in "$bin"/*.dll "$bin"/*.exe; do
  [ -e "$f" ] || continue
  for dll in $($objdump -p "$f" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
    echo "$dll" | grep -Eiq "$allowed" || { echo "check-win32: $(basename "$f") imports $dll" >&2; exit 1; }
  done
done
echo "check-win32: exports and imports of $(basename "$bin")/ are as expected"
