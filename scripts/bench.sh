#!/usr/bin/env bash
# bench.sh: the performance figures of the library, every one a ratio
# measured in this run.
#
# Usage: scripts/bench.sh
#
# Builds the benchmarks in build-bench/ (Release, KZODB_BENCHMARKS=ON),
# writes its own ODBC configuration and data (SQLite files, and tables on
# the PostgreSQL server of KZODB_PG_*, or on a throw-away server that it
# starts with tests/servers/pg.sh when none is given), then prints:
#   P1 rows as text and values, 200,000 rows of 8 columns, SQLite and
#      PostgreSQL, against the same calls and against a direct loop that
#      asks the column types once: wall time interleaved, and
#      instructions under callgrind
#   P2 a 64 MiB memo in
#   P3 a 64 MiB long value out, with a total (SQLite, PostgreSQL) and
#      without one (the scripted Driver Manager withholds it)
#   P4 the placeholder scan against strlen
#   P5 growth: long values of 4, 16 and 64 MiB without a total, table
#      lists of 1,000, 10,000 and 50,000 tables, column lists of 3,000 and
#      30,000 rows, each the first call in a process, against the same
#      calls with buffers of their own (and, when asked, the block service
#      with every reallocation moving, as it was before)
#   P6 kzodb writing 1,000,000 rows (KZBENCH_P6_ROWS) of the P1 shape as
#      tsv from SQLite, against unixODBC's isql dumping the same query,
#      whole processes alternated
#   P8 the host's code page (CODEPAGE=1252, 932 and 65001 in KZODBINS.INI)
#      against none, on two SQLite data sources over one file whose rows
#      hold text of that code page (accented for 1252, Japanese for 932 and
#      65001): rows as text, a 16 MiB text memo in, the long text value out
#      (P1 to P3 are the figures without the setting); and the P1 rows
#      (ASCII) with CODEPAGE=1252 against the same calls, as P1
#   P7 the call trace, on a copy of the P1 rows in SQLite: off, the
#      exported name against its core called directly (rows as text, wall
#      time and instructions under callgrind, and an export refused at the
#      door in ns per call); on, against off (one trace line per row)
#
# Environment: KZBENCH_ROUNDS (interleaved rounds, default 5),
# KZBENCH_P5_RUNS (processes per size and side, default 3),
# KZBENCH_P5_BEFORE_RUNS (of those, how many also measure the block service
# with every reallocation moving, as it was before it grew blocks in place;
# default 0: its 64 MiB long value alone takes minutes), KZBENCH_ROWS
# (P1 rows, default 200000), KZBENCH_CG_ROWS (rows under callgrind, default
# 50000), KZBENCH_ONLY (a list such as "P1 P5" to run only those),
# KZBENCH_KEEP=1 keeps the data folder. KZODB_BENCH_BUILD_DIR chooses
# another build folder.
set -euo pipefail

help() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }
die() { echo "${0##*/}: error: $*" >&2; exit 1; }

case ${1:-} in -h|--help) help; exit 0 ;; esac
[ $# -eq 0 ] || die "no arguments expected (see --help)"

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KZODB_BENCH_BUILD_DIR:-$root/build-bench}
rows=${KZBENCH_ROWS:-200000}
cgrows=${KZBENCH_CG_ROWS:-50000}
p5runs=${KZBENCH_P5_RUNS:-3}
p5before=${KZBENCH_P5_BEFORE_RUNS:-0}
only=${KZBENCH_ONLY:-P1 P2 P3 P4 P5 P6 P7 P8}
export KZBENCH_ROUNDS=${KZBENCH_ROUNDS:-5}

want() { [[ " $only " == *" $1 "* ]]; }

"$root/scripts/setup.sh"
if ! command -v valgrind >/dev/null; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 update
  "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends valgrind
fi

echo "== build ($build, Release)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKZODB_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target kzbench kzbench_fake kzms_bench fakedm_full kz553odb kzodb -j "$(nproc)" >/dev/null
kzbench=$build/bin/kzbench
kzfake=$build/bin/kzbench_fake
fakedm_dir=$(dirname "$(find "$build" -path '*fakedm/full/libodbc.so.2' | head -1)")

data=$(mktemp -d /tmp/kzbench.XXXXXX)
pg_started=
cleanup() {
  if [ -n "$pg_started" ]; then
    "$root/tests/servers/pg.sh" stop "$pg_started" >/dev/null || true
    rm -rf "$pg_started"
  fi
  if [ "${KZBENCH_KEEP:-0}" != 1 ]; then rm -rf "$data"; fi
}
trap cleanup EXIT

if [ -z "${KZODB_PG_HOST:-}" ]; then
  # A folder of its own: the server runs as another user when this is root.
  pg_started=/tmp/kzbench-pg.$$
  "$root/tests/servers/pg.sh" start "$pg_started" >/dev/null
  eval "$("$root/tests/servers/pg.sh" env "$pg_started")"
fi
export PGPASSWORD=$KZODB_PG_PASSWORD
psqlx() { psql -q -X -v ON_ERROR_STOP=1 -h "$KZODB_PG_HOST" -p "$KZODB_PG_PORT" \
               -U "$KZODB_PG_USER" -d "$KZODB_PG_DB" "$@"; }

find_driver() {
  for dir in "/usr/lib/$(gcc -print-multiarch 2>/dev/null)/odbc" /usr/lib/odbc /usr/lib64 /usr/local/lib; do
    if [ -f "$dir/$1" ]; then echo "$dir/$1"; return; fi
  done
  die "$1 is not installed"
}
sqlite_driver=$(find_driver libsqlite3odbc.so)
pg_driver=$(find_driver psqlodbca.so)

# ---- ODBC configuration: one SQLite data source per file, and PostgreSQL.
sqlite_dsns="rows trace long memo t1000 t10000 t50000 c3000 c30000 p6 cp cpa"
{
  echo "[kzb SQLite3]"
  echo "Driver = $sqlite_driver"
  echo
  echo "[kzb PostgreSQL]"
  echo "Driver = $pg_driver"
} >"$data/odbcinst.ini"
{
  for d in $sqlite_dsns; do
    # P6's StepAPI: the SQLite3 driver steps through a result as it is
    # fetched rather than reading it whole first (a million rows).
    step=""
    [ "$d" != p6 ] || step="StepAPI = 1\n"
    printf "[kzb_%s]\nDriver = kzb SQLite3\nDatabase = %s\nTimeout = 5000\n$step\n" "$d" "$data/$d.db"
  done
  # P8's data sources: 1252 and its twin without the code page over one
  # file, 932, 65001 and their twin over another.
  for d in cpoff:cp cp932:cpj cp65001:cpj cpjoff:cpj; do
    printf "[kzb_%s]\nDriver = kzb SQLite3\nDatabase = %s\nTimeout = 5000\n\n" "${d%%:*}" "$data/${d#*:}.db"
  done
  printf '[kzb_pg]\nDriver = kzb PostgreSQL\nServername = %s\nPort = %s\nDatabase = %s\nSSLmode = disable\n' \
    "$KZODB_PG_HOST" "$KZODB_PG_PORT" "$KZODB_PG_DB"
} >"$data/odbc.ini"
export ODBCSYSINI=$data ODBCINI=$data/odbc.ini KZODB_WINDIR=$data
printf '[kzb_cp]\nCODEPAGE=1252\n[kzb_cp932]\nCODEPAGE=932\n[kzb_cp65001]\nCODEPAGE=65001\n[kzb_cpa]\nCODEPAGE=1252\n' >"$data/KZODBINS.INI"

# ---- Data.
echo "== data ($data)"
rows_sql="
CREATE TABLE kzb_rows (i INTEGER, v VARCHAR(40), c CHAR(10), d DATE, ts TIMESTAMP,
                       n NUMERIC(12,2), t TIME, z VARCHAR(20));"
sqlite3 "$data/rows.db" "$rows_sql
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < $rows)
INSERT INTO kzb_rows SELECT i, 'name ' || i || ' of the bench', 'c' || (i % 1000),
  date('2000-01-01', '+' || (i % 9000) || ' days'),
  datetime('2000-01-01 00:00:00', '+' || (i * 37) || ' seconds'),
  printf('%.2f', i * 1.25), time('00:00:00', '+' || (i % 86400) || ' seconds'),
  CASE WHEN i % 10 = 0 THEN 'rare ' || i END FROM s;"
# P6 dumps a million rows of the same shape.
if want P6; then
  sqlite3 "$data/p6.db" "$rows_sql
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < ${KZBENCH_P6_ROWS:-1000000})
INSERT INTO kzb_rows SELECT i, 'name ' || i || ' of the bench', 'c' || (i % 1000),
  date('2000-01-01', '+' || (i % 9000) || ' days'),
  datetime('2000-01-01 00:00:00', '+' || (i * 37) || ' seconds'),
  printf('%.2f', i * 1.25), time('00:00:00', '+' || (i % 86400) || ' seconds'),
  CASE WHEN i % 10 = 0 THEN 'rare ' || i END FROM s;"
fi
# P7 reads the same rows from a copy of its own: P1 cuts kzb_rows for callgrind.
cp "$data/rows.db" "$data/trace.db"
# P8's rows hold accented text in UTF-8 ("élève 12 café €").
if want P8; then
  cp "$data/rows.db" "$data/cp.db"
  cp "$data/rows.db" "$data/cpa.db" # ASCII, as P1's
  sqlite3 "$data/cp.db" "UPDATE kzb_rows SET v = 'élève ' || i || ' café €';
                         CREATE TABLE kzb_cptext (id INTEGER, data TEXT);"
  # And Japanese ("日本語 12 のテキスト") for 932 and 65001.
  cp "$data/rows.db" "$data/cpj.db"
  sqlite3 "$data/cpj.db" "UPDATE kzb_rows SET v = '日本語 ' || i || ' のテキスト';
                          CREATE TABLE kzb_cptext (id INTEGER, data TEXT);"
fi
psqlx -c "DROP TABLE IF EXISTS kzb_rows; DROP TABLE IF EXISTS kzb_memo; DROP TABLE IF EXISTS kzb_long;" \
      -c "$rows_sql" \
      -c "INSERT INTO kzb_rows SELECT i, 'name ' || i || ' of the bench', 'c' || (i % 1000),
            DATE '2000-01-01' + (i % 9000), TIMESTAMP '2000-01-01' + i * INTERVAL '37 seconds',
            i * 1.25, TIME '00:00' + (i % 86400) * INTERVAL '1 second',
            CASE WHEN i % 10 = 0 THEN 'rare ' || i END FROM generate_series(1, $rows) i;" \
      -c "CREATE TABLE kzb_memo (id INTEGER, data BYTEA); CREATE TABLE kzb_long (data BYTEA);
          INSERT INTO kzb_long SELECT decode(repeat(md5('x'), 4194304), 'hex');"
sqlite3 "$data/memo.db" "CREATE TABLE kzb_memo (id INTEGER, data BLOB);"
sqlite3 "$data/long.db" "CREATE TABLE kzb_long (data BLOB); INSERT INTO kzb_long VALUES (randomblob(64 * 1048576));"
# The catalog files take long to make (SQLite reads its whole schema again
# for every CREATE TABLE), so they are kept in the build folder and made
# only once; the data sources point at them there.
cache=$build/bench-data
mkdir -p "$cache"
for n in 1000 10000 50000; do
  if [ ! -f "$cache/t$n.db" ]; then
    { echo "BEGIN;"; seq 1 "$n" | awk '{printf "CREATE TABLE tab_%06d (a INTEGER);\n", $1}'; echo "COMMIT;"; } |
      sqlite3 "$cache/t$n.db.tmp"
    mv "$cache/t$n.db.tmp" "$cache/t$n.db"
  fi
  ln -sf "$cache/t$n.db" "$data/t$n.db"
done
for n in 3000 30000; do
  if [ ! -f "$cache/c$n.db" ]; then
    cols=$(seq 1 30 | awk '{printf "%scol_%02d VARCHAR(20)", (NR > 1 ? ", " : ""), $1}')
    { echo "BEGIN;"; seq 1 $((n / 30)) | awk -v c="$cols" '{printf "CREATE TABLE tab_%05d (%s);\n", $1, c}'; echo "COMMIT;"; } |
      sqlite3 "$cache/c$n.db.tmp"
    mv "$cache/c$n.db.tmp" "$cache/c$n.db"
  fi
  ln -sf "$cache/c$n.db" "$data/c$n.db"
done

echo "== figures: driver / yardstick, the median of each side, [lowest..highest per-round ratio]"
echo "   $(date -u '+%Y-%m-%d %H:%M UTC'), $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) CPUs"

# Instructions of each P1 side's loop alone (--toggle-collect) on the rows
# of data source $2, each against the Parts' calls and the types asked once.
cg_rows() {
  local figure=$1 dsn=$2 side fn out pair
  declare -A ir=()
  for side in line line-direct line-types-once value value-direct value-types-once; do
    fn=kzbench_${side//-/_}
    out=$data/cg.$dsn.$side
    KZBENCH_USER=$KZODB_PG_USER KZBENCH_PASSWORD=$KZODB_PG_PASSWORD \
      valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
               --toggle-collect="$fn" "$kzbench" rows-once "$dsn" "$side" >/dev/null 2>&1
    ir[$side]=$(sed -n 's/^summary: *//p;s/^totals: *//p' "$out" | head -1)
  done
  for pair in "line line-direct" "line line-types-once" "value value-direct" "value value-types-once"; do
    set -- $pair
    awk -v f="$figure instructions $dsn ($cgrows rows)" -v a="$1" -v b="$2" -v ia="${ir[$1]}" -v ib="${ir[$2]}" \
      'BEGIN { printf "%-44s %-16s/ %-16s %6.3f  (callgrind Ir %d / %d)\n", f, a, b, ia / ib, ia, ib }'
  done
}

if want P1; then
  "$kzbench" rows kzb_rows
  KZBENCH_USER=$KZODB_PG_USER KZBENCH_PASSWORD=$KZODB_PG_PASSWORD "$kzbench" rows kzb_pg
  # Instructions: each side's loop alone (--toggle-collect), same rows.
  # SQLite's CREATE TABLE AS would keep no declared type (DATE becomes NUM,
  # which the driver does not give as a date), so its rows are cut in place.
  sqlite3 "$data/rows.db" "DELETE FROM kzb_rows WHERE i > $cgrows; VACUUM;"
  psqlx -c "CREATE TABLE cg AS SELECT * FROM kzb_rows WHERE i <= $cgrows;
            DROP TABLE kzb_rows; ALTER TABLE cg RENAME TO kzb_rows;"
  for dsn in kzb_rows kzb_pg; do
    cg_rows P1 "$dsn"
  done
fi

if want P2; then
  "$kzbench" memo-in kzb_memo 64
  KZBENCH_USER=$KZODB_PG_USER KZBENCH_PASSWORD=$KZODB_PG_PASSWORD "$kzbench" memo-in kzb_pg 64
fi

if want P3; then
  "$kzbench" long-out kzb_long 64
  KZBENCH_USER=$KZODB_PG_USER KZBENCH_PASSWORD=$KZODB_PG_PASSWORD "$kzbench" long-out kzb_pg 64
  LD_LIBRARY_PATH=$fakedm_dir "$kzfake" rounds 64
fi

if want P8; then
  "$kzbench" codepage kzb_cp kzb_cpoff 16 1252
  "$kzbench" codepage kzb_cp932 kzb_cpjoff 16 932
  "$kzbench" codepage kzb_cp65001 kzb_cpjoff 16 65001
  # Instructions of the row text with and without the code page, each
  # loop alone, on the same rows.
  for db in cp cpj; do
    sqlite3 "$data/$db.db" "DELETE FROM kzb_rows WHERE i > $cgrows; VACUUM;"
  done
  declare -A cpir=()
  for dsn in kzb_cp kzb_cpoff kzb_cp932 kzb_cp65001 kzb_cpjoff; do
    out=$data/cg.$dsn.line
    valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
             --toggle-collect=kzbench_line "$kzbench" codepage-once "$dsn" >/dev/null 2>&1
    cpir[$dsn]=$(sed -n 's/^summary: *//p;s/^totals: *//p' "$out" | head -1)
  done
  for pair in kzb_cp:kzb_cpoff:1252 kzb_cp932:kzb_cpjoff:932 kzb_cp65001:kzb_cpjoff:65001; do
    IFS=: read -r on off cpname <<<"$pair"
    awk -v f="P8 instructions, code page ($cgrows rows)" -v s="CODEPAGE=$cpname" \
        -v ia="${cpir[$on]}" -v ib="${cpir[$off]}" \
      'BEGIN { printf "%-44s %-16s/ %-16s %6.3f  (callgrind Ir %d / %d)\n", f, s, "none", ia / ib, ia, ib }'
  done
  # The P1 rows, ASCII, with CODEPAGE=1252 set: the driver against the same
  # calls made directly, as P1 measures it without the key.
  "$kzbench" codepage-rows kzb_cpa
  sqlite3 "$data/cpa.db" "DELETE FROM kzb_rows WHERE i > $cgrows; VACUUM;"
  cg_rows "P8 CODEPAGE=1252" kzb_cpa
fi

if want P4; then
  "$build/bin/kzms_bench" --benchmark_min_time=0.2 2>/dev/null | grep -v '^-\|^Benchmark\|^$' || true
fi

if want P5; then
  # One process per measurement, the sides and sizes alternated; "moving"
  # is the block service with every reallocation moving, as before.
  lines=$data/p5.txt
  : >"$lines"
  for ((r = 0; r < p5runs; r++)); do
    sides="direct driver"
    # Every growth moving is quadratic (a 64 MiB value takes minutes): only
    # the runs asked for measure that side.
    [ "$r" -lt "$p5before" ] && sides="$sides driver-moving"
    for side in $sides; do
      move=0
      [ "$side" = driver-moving ] && move=1
      kind=${side%-moving}
      for mib in 4 16 64; do
        s=$(KZGMEM_MOVE_ON_REALLOC=$move LD_LIBRARY_PATH=$fakedm_dir "$kzfake" long "$mib" "$kind")
        echo "P5-long-value-no-total $mib MiB $side $s" >>"$lines"
      done
      for n in 1000 10000 50000; do
        set -- $(KZGMEM_MOVE_ON_REALLOC=$move "$kzbench" tables "kzb_t$n" "$kind")
        [ "$1" -ge "$n" ] || die "the list of kzb_t$n holds $1 rows"
        echo "P5-table-list $1 row $side $2" >>"$lines"
      done
      for n in 3000 30000; do
        set -- $(KZGMEM_MOVE_ON_REALLOC=$move "$kzbench" columns "kzb_c$n" "$kind")
        [ "$1" -eq "$n" ] || die "the column list of kzb_c$n holds $1 rows"
        echo "P5-column-list $1 row $side $2" >>"$lines"
      done
    done
  done
  "$kzbench" summary "$lines"
fi

if want P6; then
  # Whole processes, the two sides alternated: kzodb writing the rows as
  # tsv through the library, and unixODBC's isql dumping the same query with
  # a tab between columns, both into /dev/null. Each side's first run is
  # not counted.
  kzodb=$build/bin/kzodb
  p6sql="SELECT i, v, c, d, ts, n, t, z FROM kzb_rows"
  declare -a p6k=() p6i=()
  for ((r = 0; r <= KZBENCH_ROUNDS; r++)); do
    t0=$(date +%s%N)
    "$kzodb" query -d kzb_p6 "$p6sql" --format tsv >/dev/null
    t1=$(date +%s%N)
    echo "$p6sql" | isql kzb_p6 -b -x0x09 >/dev/null
    t2=$(date +%s%N)
    if [ "$r" -gt 0 ]; then
      p6k+=($(( (t1 - t0) / 1000 ))) p6i+=($(( (t2 - t1) / 1000 )))
    fi
  done
  printf '%s\n' "${p6k[@]}" >"$data/p6.kzodb"
  printf '%s\n' "${p6i[@]}" >"$data/p6.isql"
  paste "$data/p6.kzodb" "$data/p6.isql" | awk -v f="P6 ${KZBENCH_P6_ROWS:-1000000} rows as tsv, whole processes" '
    function median(a, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    { n++; k[n] = $1; q[n] = $2; r = $1 / $2; if (n == 1 || r < lo) lo = r; if (n == 1 || r > hi) hi = r }
    END { mk = median(k, n); mi = median(q, n)
          printf "%-44s %-16s/ %-16s %6.3f  [%.3f..%.3f]  medians %.1f / %.1f ms  (%d rounds)\n",
                 f, "kzodb", "isql", mk / mi, lo, hi, mk / 1000, mi / 1000, n }'
fi

if want P7; then
  "$kzbench" trace kzb_trace
  # Instructions: the row loop through the exported name and through the
  # core, each alone (--toggle-collect), on the same rows.
  sqlite3 "$data/trace.db" "DELETE FROM kzb_rows WHERE i > $cgrows; VACUUM;"
  declare -A ir7=()
  for side in line line-core; do
    out=$data/cg.trace.$side
    valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
             --toggle-collect="kzbench_${side//-/_}" "$kzbench" rows-once kzb_trace "$side" >/dev/null 2>&1
    ir7[$side]=$(sed -n 's/^summary: *//p;s/^totals: *//p' "$out" | head -1)
  done
  awk -v f="P7 trace off, instructions ($cgrows rows)" -v ia="${ir7[line]}" -v ib="${ir7[line-core]}" -v n="$cgrows" \
    'BEGIN { printf "%-44s %-16s/ %-16s %6.4f  (callgrind Ir %d / %d, %+.1f per row)\n", f, "export", "core", ia / ib, ia, ib, (ia - ib) / n }'
fi
