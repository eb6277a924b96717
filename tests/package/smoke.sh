#!/usr/bin/env bash
# Installs the Debian packages into a clean, minimal Debian 12 system and uses them there, the way
# a site would: apt resolves their dependencies from the Debian mirror, then the tools check and
# answer on the demonstration file, quorveld serves it on loopback (the probes, a creator, a
# server, a Detail request), a C program is built against the development package with
# pkg-config and run, and purging removes every file again.
#
# The system is made with debootstrap (minbase) in a temporary folder and entered with chroot;
# it is unmounted and removed on every exit. Needs root and the Debian mirror.
# Usage: tests/package/smoke.sh DEB_DIR
#   QUORVEL_DEBIAN_MIRROR  the mirror (default http://deb.debian.org/debian)
set -euo pipefail
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: tests/package/smoke.sh DEB_DIR" >&2
  exit 64
fi
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
debs=$(cd "$1" && pwd)
mirror=${QUORVEL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
packages=(libquorvel0 libquorvel-dev quorveld quorvel-tools quorvel-demo-data)
for p in "${packages[@]}"; do
  if ! compgen -G "$debs/${p}_*.deb" >/dev/null; then
    echo "smoke: no ${p}_*.deb in $debs" >&2
    exit 1
  fi
done

started=$SECONDS
work=$(mktemp -d /var/tmp/quorvel-smoke-XXXXXX)
root=$work/root
cleanup() {
  local status=$?
  if mountpoint -q "$root/proc" 2>/dev/null; then umount "$root/proc" || umount -l "$root/proc"; fi
  # Never remove a tree that still has something mounted inside it.
  if grep -q " $root/" /proc/mounts; then
    echo "smoke: $root still has mounts; left in place" >&2
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT

echo "smoke: debootstrap bookworm (minbase) from $mirror" >&2
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
mount -t proc proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Nothing in the new system may start a service.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 0755 "$root/usr/sbin/policy-rc.d"
mkdir -p "$root/smoke/debs"
for p in "${packages[@]}"; do cp "$debs/${p}"_*.deb "$root/smoke/debs/"; done
cp "$source_dir/tests/host/consumer/consumer.c" "$root/smoke/"
echo "smoke: system made after $((SECONDS - started)) s" >&2

chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive http_proxy="${http_proxy:-}" /bin/bash -s <<'INSIDE'
set -euo pipefail
step() { echo "smoke: $*" >&2; }
apt-get update -qq
step "installing the packages with apt"
apt-get install -y -qq --no-install-recommends /smoke/debs/*.deb curl gcc libc6-dev pkg-config \
  >/smoke/apt.log 2>&1 || { tail -n 30 /smoke/apt.log >&2; exit 1; }
for p in libquorvel0 libquorvel-dev quorveld quorvel-tools quorvel-demo-data; do
  dpkg-query -W -f='${Status}\n' "$p" | grep -q 'install ok installed'
done
library=$(dpkg -L libquorvel0 | grep '/libquorvel\.so\.0$')
for program in /usr/bin/quorvel /usr/bin/quorvel-store /usr/bin/quorveld "$library"; do
  if ldd "$program" | grep -q 'not found'; then
    step "$program misses libraries:"; ldd "$program" >&2; exit 1
  fi
done

demo=/usr/share/quorvel/demo/demo.qvs
step "quorvel-store check and a quorvel request"
quorvel-store check "$demo"
quorvel request --data "$demo" /usr/share/quorvel/demo/requests/detail-product.xml >/smoke/detail
grep -q '<Detail><Product reference=' /smoke/detail

step "the unit and the folders the package made"
unit=/usr/lib/systemd/system/quorveld.service
grep -qx 'ExecStart=/usr/bin/quorveld .*' "$unit"
test -d /var/lib/quorvel && test -d /etc/quorvel
test ! -e /etc/systemd/system/multi-user.target.wants/quorveld.service

step "quorveld on loopback with a token and a data directory"
cp "$demo" /var/lib/quorvel/current.qvs
(umask 077 && echo smoke-token >/etc/quorvel/token)
port=$((20000 + RANDOM % 20000))
base=http://127.0.0.1:$port
quorveld --listen "127.0.0.1:$port" --data-dir /var/lib/quorvel --token-file /etc/quorvel/token \
  --quiet 2>/smoke/quorveld.log &
daemon=$!
auth=(--oauth2-bearer smoke-token)
for _ in $(seq 50); do
  curl -fsS "${auth[@]}" "$base/healthz" >/dev/null 2>&1 && break
  sleep 0.1
done
test "$(curl -fsS "${auth[@]}" "$base/healthz")" = ok
# The probes answer without the token; nothing else does.
test "$(curl -fsS "$base/readyz")" = ok
test "$(curl -s -o /dev/null -w '%{http_code}' -X POST "$base/creators")" = 401
creator=$(curl -fsS "${auth[@]}" -X POST "$base/creators" | sed 's/.*"creator":"\([^"]*\)".*/\1/')
server=$(curl -fsS -g "${auth[@]}" -X POST --data-binary \
  '<Initialize><DataFile path="/var/lib/quorvel/current.qvs"/></Initialize>' \
  "$base/creators/$creator/servers")
guid=$(echo "$server" | sed 's/.*"guid":"\([^"]*\)".*/\1/')
curl -fsS -g "${auth[@]}" -H 'Accept: application/xml' -X POST \
  --data-binary @/usr/share/quorvel/demo/requests/detail-product.xml \
  "$base/creators/$creator/servers/$guid/xml" >/smoke/detail-http
grep -q 'Detail' /smoke/detail-http
kill -TERM "$daemon"
wait "$daemon" || { step "quorveld did not stop cleanly"; cat /smoke/quorveld.log >&2; exit 1; }

step "a C program against libquorvel-dev (pkg-config)"
test -f /usr/include/quorvel/quorvel.h
dpkg -L libquorvel-dev | grep -q '/cmake/quorvel/quorvelConfig\.cmake$'
# shellcheck disable=SC2046
gcc -Wall -Werror -o /smoke/consumer /smoke/consumer.c $(pkg-config --cflags --libs quorvel)
/smoke/consumer "$demo"

step "purging the packages"
rm -f /var/lib/quorvel/current.qvs
apt-get purge -y -qq libquorvel0 libquorvel-dev quorveld quorvel-tools quorvel-demo-data \
  >/smoke/purge.log 2>&1 || { tail -n 30 /smoke/purge.log >&2; exit 1; }
for gone in /usr/bin/quorveld /usr/bin/quorvel "$library" \
  /usr/include/quorvel /usr/share/quorvel "$unit" /var/lib/quorvel; do
  if [ -e "$gone" ]; then step "$gone is left after purging"; exit 1; fi
done
INSIDE
echo "smoke: packages installed, used and purged in a clean Debian 12 in $((SECONDS - started)) s" >&2
