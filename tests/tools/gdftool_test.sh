#!/bin/bash
# Drives gdftool one process per step: a schema from a definition script,
# inserts and edits, a refused duplicate that changes nothing, the list of
# commands, the schema text, a clean verify, and reading commands that
# leave the file unchanged, also beside a writer.
set -u
G="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_eq() { # name expected actual
  if [ "$2" != "$3" ]; then
    fail "$1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3")
  fi
}

"$G" t.gdf create || fail "create"
"$G" t.gdf create 2>err.txt && fail "second create succeeded"
expect_eq "create of an existing file" "File exists: t.gdf" "$(cat err.txt)"

cat > schema.ddl <<'DDL'
// the import-style class and table
drop Calls; drop TCalls; create TGdfItemClass TCalls (TGdfCharField Name;
TGdfIntegerField Count;
TGdfFloatField Rate;
);create table Calls on TCalls;
parent TCalls; create TGdfItemClass TBig (TGdfIntegerField Extra);
create unique index IX on Calls (Name, DESC Count);
create unique index BX on Calls [TBig] (Extra);
set Calls.IX [Balance=80];
version 1.2.3.4
DDL
"$G" t.gdf ddl schema.ddl || fail "ddl"
echo "create TGdfItemClass TMore (TGdfBooleanField Flag)" | "$G" t.gdf ddl - || fail "ddl from stdin"

a=$("$G" t.gdf insert Calls Name=Anna Count=3 Rate=1,5) || fail "insert Anna"
b=$("$G" t.gdf insert Calls Name=Bert Count=1) || fail "insert Bert"
c=$("$G" t.gdf insert Calls "Name=Jürgen" Count=7) || fail "insert Jürgen"

"$G" t.gdf edit Calls "$b" Count=2 Rate=0,25 || fail "edit"
"$G" t.gdf delete Calls "$c" || fail "delete"
"$G" t.gdf insert Calls Name=Anna Count=1 >/dev/null || fail "insert Anna 1"

before=$("$G" t.gdf dump Calls IX)
# The deleted record's slot is taken by the next insert.
expect_eq "dump in index order" "(3:0) Name=Anna;Count=3;Rate=1,5
(3:2) Name=Anna;Count=1
(3:1) Name=Bert;Count=2;Rate=0,25" "$before"

"$G" t.gdf insert Calls Name=Anna Count=3 >out.txt 2>err.txt
rc=$?
expect_eq "duplicate exit code" "1" "$rc"
expect_eq "duplicate message" "Duplicate Key in Index: IX Value: Anna,3" "$(cat err.txt)"
expect_eq "duplicate prints nothing" "" "$(cat out.txt)"
expect_eq "dump unchanged after the duplicate" "$before" "$("$G" t.gdf dump Calls IX)"
"$G" t.gdf edit Calls "$b" Name=Anna Count=1 2>err.txt && fail "edit onto a duplicate succeeded"
expect_eq "edit duplicate message" "Duplicate Key in Index: IX Value: Anna,1" "$(cat err.txt)"
expect_eq "dump unchanged after the refused edit" "$before" "$("$G" t.gdf dump Calls IX)"

expect_eq "chain order" "(3:0) Name=Anna;Count=3;Rate=1,5
(3:1) Name=Bert;Count=2;Rate=0,25
(3:2) Name=Anna;Count=1" "$("$G" t.gdf dump Calls)"

"$G" t.gdf ddl - <<<"create TGdfItemClass X (TGdfCharField A" 2>err.txt && fail "broken script succeeded"
expect_eq "broken script message" "Missing ) in DDL: (TGdfCharField A" "$(cat err.txt)"
# Every command with its arguments: on --help (standard output, success)
# and after the message of a wrong call (standard error, failure).
commands='create
ddl SCRIPT|-
insert TABLE FIELD=VALUE...
edit TABLE ADDRESS FIELD=VALUE...
delete TABLE ADDRESS
blob-write TABLE ADDRESS FIELD PATH
blob-read TABLE ADDRESS FIELD PATH
dump TABLE [INDEX]
schema
verify'
# The commands of a usage text: indented lines, up to the gap before their meaning.
listed() { grep -E '^  [a-z-]+' "$1" | sed -E 's/^  //; s/  +.*$//'; }
"$G" --help >out.txt 2>err.txt || fail "--help failed"
expect_eq "--help first line" "usage: gdftool FILE COMMAND [ARGUMENT...]" "$(head -n 1 out.txt)"
expect_eq "--help lists every command" "$commands" "$(listed out.txt)"
expect_eq "--help writes no error" "" "$(cat err.txt)"
"$G" t.gdf nonsense >out.txt 2>err.txt && fail "unknown command succeeded"
expect_eq "unknown command" "Unknown command: nonsense" "$(head -n 1 err.txt)"
expect_eq "unknown command lists every command" "$commands" "$(listed err.txt)"
"$G" 2>err.txt && fail "a call without arguments succeeded"
expect_eq "no arguments" "No file and no command given" "$(head -n 1 err.txt)"
expect_eq "no arguments lists every command" "$commands" "$(listed err.txt)"
"$G" t.gdf delete Calls 2>err.txt && fail "delete without an address succeeded"
expect_eq "missing argument" "Wrong arguments: gdftool FILE delete TABLE ADDRESS" "$(head -n 1 err.txt)"
expect_eq "missing argument lists every command" "$commands" "$(listed err.txt)"

# Blobs: a class with a blob field, 10,000 bytes read back byte-equal, then
# rewritten with 100 bytes.
"$G" t.gdf ddl - <<<"create TGdfItemClass TDoc (TGdfCharField Title; TGdfBlobField Body); create table Docs on TDoc" \
  || fail "blob schema"
d=$("$G" t.gdf insert Docs Title=Readme) || fail "insert doc"
head -c 10000 /dev/urandom >big.bin
"$G" t.gdf blob-write Docs "$d" Body big.bin || fail "blob-write 10000"
"$G" t.gdf blob-read Docs "$d" Body back.bin || fail "blob-read 10000"
cmp -s big.bin back.bin || fail "10000-byte blob differs"
chunks() { "$G" t.gdf dump '$BLOB' | grep -ac '^([0-9]*:[0-9]*) BlobID=[0-9]*;Position='; }
expect_eq "chunks of 10000 bytes" "5" "$(chunks)"
expect_eq "blob size" "10000" "$(stat -c %s back.bin)"
head -c 100 /dev/urandom >small.bin
"$G" t.gdf blob-write Docs "$d" Body small.bin || fail "blob-write 100"
"$G" t.gdf blob-read Docs "$d" Body back.bin || fail "blob-read 100"
cmp -s small.bin back.bin || fail "100-byte blob differs"
expect_eq "chunks after the rewrite" "1" "$(chunks)"
"$G" t.gdf blob-write Docs "$d" Title small.bin 2>err.txt && fail "blob-write into a text field succeeded"
expect_eq "not a blob" "Not a blob field: Title" "$(cat err.txt)"

# A file a command reads whole that is a pipe without a writer, or larger
# than the command reads, is refused at once naming the file and why, and
# nothing changes.
mkfifo pipe.in
truncate -s $((16 * 1024 * 1024 + 1)) huge.ddl  # sparse
truncate -s $((1024 * 1024 * 1024 + 1)) huge.bin
schema_before=$("$G" t.gdf schema)
refused() { # name expected-in-message command...
  local name=$1 want=$2
  shift 2
  timeout 20 "$@" >out.txt 2>err.txt
  local rc=$?
  expect_eq "$name: exit code" "1" "$rc"
  grep -q -- "$want" err.txt || { fail "$name: message"; cat err.txt; }
}
refused "ddl from a pipe" "pipe.in kann nicht gelesen werden. Der Pfad bezeichnet eine Pipe" "$G" t.gdf ddl pipe.in
refused "ddl too large" "huge.ddl kann nicht gelesen werden. Die Datei ist mit 16777217 Bytes" "$G" t.gdf ddl huge.ddl
refused "blob from a pipe" "pipe.in kann nicht gelesen werden. Der Pfad bezeichnet eine Pipe" \
  "$G" t.gdf blob-write Docs "$d" Body pipe.in
refused "blob too large" "huge.bin kann nicht gelesen werden. Die Datei ist mit 1073741825 Bytes" \
  "$G" t.gdf blob-write Docs "$d" Body huge.bin
expect_eq "schema after the refusals" "$schema_before" "$("$G" t.gdf schema)"
"$G" t.gdf blob-read Docs "$d" Body back.bin || fail "blob-read after the refusals"
cmp -s small.bin back.bin || fail "blob changed by a refused write"

expected_schema='SchemaVersion: 1.2.3.4
$ID: TGdfIndex [Balance=95]
  IDX$Order: TGdfIndexObject
    ThisID: TGdfObjectIDField [FieldIndex=0]
    IDX$Structure: TGdfItemClass
      REF$ThisID: TGdfShortReferenceField [FieldIndex=1]
TBlobClassNode: TGdfItemClass
  BlobID: TGdfObjectIDField [FieldIndex=0]
  Position: TGdfIntegerField [FieldIndex=1]
  Data: TGdfByteArrayField [FieldIndex=2]
  TBlobClass: TGdfItemClass
    BlobSize: TGdfIntegerField [FieldIndex=3]
$BLOB: TGdfTable [BaseStructureName=TBlobClassNode]
  $SPARE: TGdfDataListBase
  IDX_POSITION: TGdfIndex [Balance=80]
    IDX$Order: TGdfIndexObject [BaseObjectClass=TBlobClassNode]
      BlobID: TGdfObjectIDField [FieldIndex=0]
      Position: TGdfIntegerField [FieldIndex=1]
      IDX$Structure: TGdfItemClass
        REF$$BLOB: TGdfShortReferenceField [FieldIndex=2]
$UPDATE_LIST: TGdfServerUpdateList
$FREE_LIST: TGdfDataListBase
TCalls: TGdfItemClass
  Name: TGdfCharField [FieldIndex=0]
  Count: TGdfIntegerField [FieldIndex=1]
  Rate: TGdfFloatField [FieldIndex=2]
  TBig: TGdfItemClass
    Extra: TGdfIntegerField [FieldIndex=3]
Calls: TGdfTable [BaseStructureName=TCalls]
  $SPARE: TGdfDataListBase
  IX: TGdfIndex [Balance=80]
    IDX$Order: TGdfIndexObject [BaseObjectClass=TCalls]
      Name: TGdfCharField [FieldIndex=0]
      Count: TGdfIntegerField [FieldIndex=1;ixAscending=False]
      IDX$Structure: TGdfItemClass
        REF$Calls: TGdfShortReferenceField [FieldIndex=2]
  BX: TGdfIndex
    IDX$Order: TGdfIndexObject [BaseObjectClass=TBig]
      Extra: TGdfIntegerField [FieldIndex=0]
      IDX$Structure: TGdfItemClass
        REF$Calls: TGdfShortReferenceField [FieldIndex=1]
TMore: TGdfItemClass
  Flag: TGdfBooleanField [FieldIndex=0]
TDoc: TGdfItemClass
  Title: TGdfCharField [FieldIndex=0]
  Body: TGdfBlobField [FieldIndex=1]
Docs: TGdfTable [BaseStructureName=TDoc]
  $SPARE: TGdfDataListBase'
expect_eq "schema" "$expected_schema" "$("$G" t.gdf schema)"

out=$("$G" t.gdf verify)
rc=$?
expect_eq "verify exit code" "0" "$rc"
expect_eq "verify output" "" "$out"

# Four bytes of a copy changed: the stored field index of Rate (after its
# name, its class name and the header's level offsets) made huge. Every
# reader refuses the file, naming the class and its address, within a
# small address space instead of sizing a field table from it.
cp t.gdf damaged.gdf
offsets=$(grep -obUaP 'Rate\x00TGdfFloatField\x00' damaged.gdf | cut -d: -f1)
[ -n "$offsets" ] || fail "no stored header of Rate found"
for o in $offsets; do
  at=$((o + 20 + 12))  # "Rate", "TGdfFloatField" and their ends; six level offsets
  expect_eq "stored field index of Rate" "02000000" "$(od -An -tx1 -j $at -N 4 damaged.gdf | tr -d ' ')"
  printf '\xf0\xff\xff\x7f' | dd of=damaged.gdf bs=1 seek=$at conv=notrunc status=none
done
for command in verify schema "dump Calls"; do
  # shellcheck disable=SC2086
  (ulimit -v 1000000; "$G" damaged.gdf $command) >out.txt 2>err.txt && fail "$command of a damaged class succeeded"
  grep -qxE 'Damaged class TCalls at \([0-9]+:[0-9]+\): field Rate has FieldIndex 2147483632, the class has 3 fields' err.txt \
    || fail "$command of a damaged class: $(cat err.txt)"
done

# Reading commands leave the file's bytes as they are.
sum=$(sha256sum <t.gdf)
dump=$("$G" t.gdf dump Calls IX) || fail "dump"
"$G" t.gdf schema >/dev/null || fail "schema"
"$G" t.gdf verify >/dev/null || fail "verify"
"$G" t.gdf blob-read Docs "$d" Body back.bin || fail "blob-read"
expect_eq "file unchanged by reading commands" "$sum" "$(sha256sum <t.gdf)"

# A writer holds the file (a script read from a pipe that stays open):
# reading commands still run, two at once, and leave the file unchanged; a
# second writer is told that another program writes the file.
mkfifo script.fifo
"$G" t.gdf ddl - <script.fifo >ddl.out 2>&1 &
writer=$!
exec 3>script.fifo
inode=$(stat -c %i t.gdf)
for _ in $(seq 1 200); do
  grep -q ":$inode " /proc/locks && break
  sleep 0.05
done
grep -q ":$inode " /proc/locks || fail "the writer holds no lock"
"$G" t.gdf dump Calls IX >dump1.txt 2>err1.txt &
first=$!
"$G" t.gdf dump Calls IX >dump2.txt 2>err2.txt &
second=$!
wait $first || fail "first of two dumps beside a writer: $(cat err1.txt)"
wait $second || fail "second of two dumps beside a writer: $(cat err2.txt)"
expect_eq "first dump beside a writer" "$dump" "$(cat dump1.txt)"
expect_eq "second dump beside a writer" "$dump" "$(cat dump2.txt)"
"$G" t.gdf verify >out.txt 2>err.txt || fail "verify beside a writer: $(cat err.txt)"
"$G" t.gdf insert Calls Name=Zoe Count=1 >out.txt 2>err.txt && fail "second writer succeeded"
expect_eq "second writer" "Die Datei t.gdf wird von einem anderen Programm geschrieben" "$(cat err.txt)"
expect_eq "file unchanged beside a writer" "$sum" "$(sha256sum <t.gdf)"
echo "create TGdfItemClass TLate (TGdfIntegerField X)" >&3
exec 3>&-
wait $writer || fail "the writer's script: $(cat ddl.out)"
"$G" t.gdf schema | grep -q '^TLate: TGdfItemClass$' || fail "the writer's class is missing"

# Names as the system gives them, in UTF-8: a database, scripts and blob
# files in a folder "Büro". A script is read as UTF-8 when it is, else as
# Windows-1252; names and values keep the database's code page and print
# in UTF-8, and so do messages naming a file.
mkdir -p "Büro"
B="Büro/Übersicht.gdf"
"$G" "$B" create || fail "create under an umlaut path"
[ -f "$B" ] || fail "no file Büro/Übersicht.gdf"
"$G" "$B" create 2>err.txt && fail "second create under an umlaut path succeeded"
expect_eq "message naming an umlaut path" "File exists: Büro/Übersicht.gdf" "$(cat err.txt)"
printf 'create TGdfItemClass TOrt (TGdfCharField Stra\xdfe);\ncreate table Orte on TOrt\n' >"Büro/cp1252.ddl"
printf 'create TGdfItemClass TAkte (TGdfCharField Grüße; TGdfBlobField Inhalt);\ncreate table Akten on TAkte\n' \
  >"Büro/utf8.ddl"
"$G" "$B" ddl "Büro/cp1252.ddl" || fail "ddl from a Windows-1252 script under an umlaut path"
"$G" "$B" ddl "Büro/utf8.ddl" || fail "ddl from a UTF-8 script under an umlaut path"
o=$("$G" "$B" insert Orte "Straße=Münchner Freiheit") || fail "insert with umlauts"
expect_eq "dump of umlauts" "$o Straße=Münchner Freiheit" "$("$G" "$B" dump Orte)"
"$G" "$B" schema | grep -qx '  Straße: TGdfCharField \[FieldIndex=0\]' || fail "field of the Windows-1252 script"
"$G" "$B" schema | grep -qx '  Grüße: TGdfCharField \[FieldIndex=0\]' || fail "field of the UTF-8 script"
a=$("$G" "$B" insert Akten "Grüße=Tschüß") || fail "insert into an umlaut field"
head -c 3000 /dev/urandom >"Büro/Anhang.bin"
"$G" "$B" blob-write Akten "$a" Inhalt "Büro/Anhang.bin" || fail "blob-write from an umlaut path"
"$G" "$B" blob-read Akten "$a" Inhalt "Büro/Zurück.bin" || fail "blob-read to an umlaut path"
cmp -s "Büro/Anhang.bin" "Büro/Zurück.bin" || fail "blob read back under an umlaut path differs"
"$G" "$B" blob-read Akten "$a" Inhalt "Büro/fehlt/x.bin" 2>err.txt && fail "blob-read into a missing folder succeeded"
expect_eq "message naming a missing umlaut path" "Cannot write Büro/fehlt/x.bin" "$(cat err.txt)"
"$G" "$B" verify >out.txt || fail "verify under an umlaut path: $(cat out.txt)"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "gdftool: all steps passed"
