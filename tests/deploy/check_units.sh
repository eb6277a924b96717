#!/bin/sh
# Checks the systemd units in deploy/systemd: systemd must read every line of each without a
# complaint (with ExecStart pointed at the quorveld just built, since /usr/bin/quorveld is the
# installed one), the service's exposure by systemd's own security analysis must stay at 2.0
# or below, the sandboxing settings docs/operations.md relies on must all be there, and no
# access token may be written in a unit.
# Usage: check_units.sh QUORVELD UNIT_DIR
set -eu
quorveld=$1 units=$2
work=$(mktemp -d /tmp/quorvel-units-XXXXXX)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "$*" >&2
  status=1
}

for unit in "$units"/*.service "$units"/*.socket; do
  [ -e "$unit" ] || continue
  name=$(basename "$unit")
  sed "s|/usr/bin/quorveld|$quorveld|g" "$unit" >"$work/$name"
  if grep -Eq -- '--token[ =]|QUORVELD_TOKEN=' "$unit"; then
    fail "$name: an access token is written in the unit"
  fi
done
[ -e "$work/quorveld.service" ] || fail "$units: no quorveld.service"

# systemd-analyze reports unknown keys and values it cannot parse but still exits 0.
for unit in "$work"/*; do
  if ! systemd-analyze verify "$unit" >"$work/verify.out" 2>&1 || [ -s "$work/verify.out" ]; then
    fail "$(basename "$unit"): systemd-analyze verify:"
    cat "$work/verify.out" >&2
  fi
done

service=$work/quorveld.service
if ! systemd-analyze security --offline=yes --threshold=20 "$service" >"$work/security.out" 2>&1; then
  fail "quorveld.service: exposure above 2.0:"
  tail -n 1 "$work/security.out" >&2
fi
for setting in 'DynamicUser=yes' 'NoNewPrivileges=yes' 'ProtectSystem=strict' 'ProtectHome=yes' \
  'PrivateTmp=yes' 'PrivateDevices=yes' 'ProtectKernelTunables=yes' 'ProtectKernelModules=yes' \
  'ProtectKernelLogs=yes' 'ProtectControlGroups=yes' 'RestrictNamespaces=yes' \
  'LockPersonality=yes' 'MemoryDenyWriteExecute=yes' 'SystemCallFilter=@system-service' \
  'SystemCallArchitectures=native' 'CapabilityBoundingSet=' 'UMask=0077' \
  'RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX' 'ReadOnlyPaths=/var/lib/quorvel' \
  'LoadCredential=token:/etc/quorvel/token'; do
  grep -qx -- "$setting" "$service" || fail "quorveld.service: missing $setting"
done
grep -q -- '--data-dir /var/lib/quorvel' "$service" || fail "quorveld.service: no --data-dir"
grep -q -- '--token-file %d/token' "$service" || fail "quorveld.service: token not from the credential"
# The TLS drop-in the unit's header describes sets this variable.
grep -q -- ' \$QUORVELD_TLS ' "$service" || fail "quorveld.service: ExecStart does not take \$QUORVELD_TLS"

if [ "$status" -eq 0 ]; then
  grep 'Overall exposure' "$work/security.out" | sed 's/ *[^ ]*$//'
fi
exit "$status"
