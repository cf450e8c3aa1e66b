#!/usr/bin/env bash
# The report schema is a valid JSON Schema, and reports of every ending
# conform to it by a full validator (the tests check each report they write
# in-process, with the keywords the schema uses). The validator runs on
# Debian's python3, which the set-up's python3-jsonschema installs into.
# Usage: full_validator.sh SCHEMA YENNOR_RUN CORVANE PROBE_DIR
set -eu
schema=$1 run=$2 corvane=$3 probes=$4
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

report() {  # NAME ARGS...: one run's report, whatever its ending
  local name=$1
  shift
  "$run" --report "$dir/$name.json" "$@" >/dev/null 2>&1 || true
}
report default "$corvane"
report counted --count-instructions -m 0x40000001:vmas -m 7 "$corvane"
report injected -e inject=MemoryObjectCreate:error=EXHAUSTED -m 7 "$corvane"
report lines "$probes/probe_debug_lines"
report high_bytes "$probes/probe_high_bytes"
report fault "$probes/probe_null_write"
report timeout --timeout 0.3 --empty "$probes/probe_spin"
report deadlock --empty "$probes/probe_recv_forever"
report unknown "$probes/probe_unknown_call"

/usr/bin/python3 - "$schema" "$dir"/*.json <<'PY'
import json, sys
import jsonschema
schema = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
failed = 0
for path in sys.argv[2:]:
    errors = list(validator.iter_errors(json.load(open(path))))
    for error in errors:
        print(f"{path}: {'/'.join(map(str, error.path))}: {error.message}")
    failed += bool(errors)
print(f"reports checked: {len(sys.argv) - 2}, breaking the schema: {failed}")
sys.exit(1 if failed or len(sys.argv) < 11 else 0)
PY
