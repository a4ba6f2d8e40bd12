#!/bin/sh
# The trace tool on synthetic characters: its step lines equal the golden
# traces, its last lines are the final steps and the result, and its exit
# status says whether the chain succeeded.
set -u
tool=$1
golden=$2
fail=0
check() {  # kind version golden-file expected-status
  out=$("$tool" --synthetic "$1" --version "$2")
  status=$?
  [ "$status" -eq "$4" ] || { echo "kind $1 version $2: status $status, wanted $4"; fail=1; }
  printf '%s\n' "$out" | sed '/^CloneSharedSubMaterials = /d;/^result = /d' | diff -u "$golden/$3" - || { echo "kind $1 version $2: trace differs"; fail=1; }
}
check 0x01000200 3000000 both_stages_character.txt 0
check 0x01000200 7999999 both_stages_character.txt 0
check 0x01000200 8000000 stage2_character.txt 0
check 0x01000200 8000099 stage2_character.txt 0
check 0x01000200 8000100 none.txt 0
check 0x01000300 7999999 both_stages_unsupported_character.txt 0
check 0x03000000 7999999 manroot_failure.txt 1
last=$("$tool" --synthetic 0x01000200 --version 7990000 | tail -n 2)
[ "$last" = "CloneSharedSubMaterials = 0x00000000
result = 0x00000000" ] || { echo "final lines: $last"; fail=1; }
"$tool" --synthetic 0x01000200 >/dev/null 2>&1
[ $? -eq 2 ] || { echo "a missing version is a usage error"; fail=1; }
exit $fail
