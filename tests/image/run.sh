#!/usr/bin/env bash
# Builds the container images with scripts/image from the Debian packages and runs them the way
# the Kubernetes Deployment does, without a container runtime: both images are unpacked with
# umoci; the knowledge image's command copies its file into a shared folder (the pod's volume),
# then quorveld starts from the daemon image's own entry point, command, environment and user,
# with that folder read-only and a token file mounted. Each runs chrooted into its root file
# system as the image's user, in a network and mount namespace of this test's own, where the only
# interface is loopback. The test checks that the archives name the images as the Kubernetes
# manifests do, what the daemon image leaves out (compilers, apt and its lists, curl, manual
# pages), that its user is not root, that /readyz answers without the token and /creators
# refuses a call without it, and that a Detail request is answered; it reports both images'
# sizes.
#
# Needs root (it skips without) and the Debian mirror; the namespaces end with the test, and with
# them every mount it made.
# Usage: tests/image/run.sh DEB_DIR
set -euo pipefail
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: tests/image/run.sh DEB_DIR" >&2
  exit 64
fi
say() { echo "image test: $*" >&2; }
if [ "$(id -u)" -ne 0 ]; then
  say "skipped: unpacking the images and entering them needs root"
  exit 0
fi
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
debs=$(cd "$1" && pwd)
started=$SECONDS
work=$(mktemp -d /var/tmp/quorvel-image-test-XXXXXX)
cleanup() {
  local status=$?
  if grep -q " $work/" /proc/mounts; then
    say "$work still has mounts; left in place"
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT

"$source_dir/scripts/image" "$debs" "$work/out"
build_seconds=$((SECONDS - started))

# The manifest and the configuration of the one image in LAYOUT.
manifest() { jq -r '.manifests[0].digest | sub("sha256:"; "")' "$1/index.json"; }
blob() { cat "$1/blobs/sha256/$2"; }
configuration() { blob "$1" "$(blob "$1" "$(manifest "$1")" | jq -r '.config.digest | sub("sha256:"; "")')"; }
tag() { jq -r '.manifests[0].annotations["org.opencontainers.image.ref.name"]' "$1/index.json"; }
for layout in quorveld quorvel-knowledge; do
  test "$(jq '.manifests | length' "$work/out/$layout/index.json")" = 1
  umoci unpack --image "$work/out/$layout:$(tag "$work/out/$layout")" "$work/$layout" >/dev/null
done
say "the archives name the images as podman and containerd load them, and the manifests use them"
for layout in quorveld quorvel-knowledge; do
  name=$layout:$(tag "$work/out/$layout")
  archive=$work/out/${layout}_$(tag "$work/out/$layout").oci.tar
  test "$(skopeo inspect "oci-archive:$archive" | jq -r .Digest)" = \
    "sha256:$(manifest "$work/out/$layout")"
  tar -xOf "$archive" index.json | jq -e --arg name "$name" '.manifests[0].annotations |
    .["org.opencontainers.image.ref.name"] == $name and
    .["io.containerd.image.name"] == "docker.io/library/" + $name' >/dev/null
  grep -Eq "^ +image: $name( |\$)" "$source_dir/deploy/kubernetes/deployment.yaml" ||
    { say "deploy/kubernetes/deployment.yaml does not name $name"; exit 1; }
done
daemon_config=$(configuration "$work/out/quorveld")
knowledge_config=$(configuration "$work/out/quorvel-knowledge")
root=$work/quorveld/rootfs
knowledge_root=$work/quorvel-knowledge/rootfs

say "what the daemon image leaves out"
fail() { say "$*"; exit 1; }
for folder in usr/bin usr/sbin usr/local/bin usr/local/sbin; do
  found=$(find "$root/$folder" -maxdepth 1 \( -name cc -o -name c++ -o -name 'gcc*' -o -name 'g++*' \
    -o -name 'clang*' -o -name '*-linux-gnu-gcc*' -o -name cpp -o -name ld -o -name as \
    -o -name curl -o -name wget -o -name 'apt*' \) -print)
  [ -z "$found" ] || fail "the image holds ${found//$root/}"
done
[ ! -e "$root/usr/lib/gcc" ] || [ -z "$(find "$root/usr/lib/gcc" -name 'cc1*')" ] ||
  fail "the image holds a compiler under /usr/lib/gcc"
[ -z "$(ls -A "$root/var/lib/apt/lists" 2>/dev/null)" ] || fail "/var/lib/apt/lists is not empty"
[ -z "$(ls -A "$root/usr/share/man" 2>/dev/null)" ] || fail "/usr/share/man is not empty"
for program in quorveld quorvel-store; do
  [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program is missing"
done

# The image's user, by number, so that a runtime can tell it is not root.
user_of() {
  local user
  user=$(jq -r '.config.User // ""' <<<"$1")
  [[ $user =~ ^[0-9]+(:[0-9]+)?$ ]] || fail "the image's user \"$user\" is not numeric"
  [ "${user%%:*}" != 0 ] || fail "the image runs as root"
  echo "$user"
}
daemon_user=$(user_of "$daemon_config")
knowledge_user=$(user_of "$knowledge_config")
uid=${daemon_user%%:*}
gid=${daemon_user#*:}
words() { jq -r "$1 | .[]" <<<"$2"; }
mapfile -t daemon_args < <(words '(.config.Entrypoint // []) + (.config.Cmd // [])' "$daemon_config")
mapfile -t daemon_env < <(words '.config.Env // []' "$daemon_config")
mapfile -t knowledge_args < <(words '(.config.Entrypoint // []) + (.config.Cmd // [])' "$knowledge_config")
mapfile -t knowledge_env < <(words '.config.Env // []' "$knowledge_config")
daemon_dir=$(jq -r '.config.WorkingDir // "/" | if . == "" then "/" else . end' <<<"$daemon_config")
say "quorveld's entry point and command: ${daemon_args[*]} (as $daemon_user)"

# The pod's volumes: the knowledge folder, written by the copying container; the token.
mkdir -p "$work/volume" "$work/secrets"
chown "$uid:$gid" "$work/volume"
echo image-test-token >"$work/secrets/token"
chown "0:$gid" "$work/secrets/token"
chmod 0440 "$work/secrets/token"
token_file=$(printf '%s\n' "${daemon_args[@]}" | sed -n '/^--token-file$/{n;p;q}')
data_dir=$(printf '%s\n' "${daemon_args[@]}" | sed -n '/^--data-dir$/{n;p;q}')
listen=$(printf '%s\n' "${daemon_args[@]}" | sed -n '/^--listen$/{n;p;q}')
if [ -z "$token_file" ] || [ -z "$data_dir" ] || [ -z "$listen" ]; then
  fail "the image's command names no --listen, --data-dir or --token-file"
fi
port=${listen##*:}

export source_dir root knowledge_root work uid daemon_user knowledge_user daemon_dir token_file data_dir port
export daemon_args_text knowledge_args_text daemon_env_text knowledge_env_text
daemon_args_text=$(printf '%s\n' "${daemon_args[@]}")
knowledge_args_text=$(printf '%s\n' "${knowledge_args[@]}")
daemon_env_text=$(printf '%s\n' "${daemon_env[@]}")
knowledge_env_text=$(printf '%s\n' "${knowledge_env[@]}")
unshare --net --mount --fork /bin/bash -s <<'INSIDE'
set -euo pipefail
say() { echo "image test: $*" >&2; }
mapfile -t daemon_args <<<"$daemon_args_text"
mapfile -t knowledge_args <<<"$knowledge_args_text"
mapfile -t daemon_env <<<"$daemon_env_text"
mapfile -t knowledge_env <<<"$knowledge_env_text"
ip link set lo up
# What a runtime gives every container: /proc and the usual devices.
devices() {
  mount -t proc proc "$1/proc"
  mount -t tmpfs -o mode=0755 tmpfs "$1/dev"
  for node in null zero full random urandom; do
    touch "$1/dev/$node"
    mount --bind "/dev/$node" "$1/dev/$node"
  done
}
read_only() { mount --bind "$1" "$2" && mount -o remount,bind,ro "$2"; }

say "the knowledge image copies its file into the volume"
mkdir -p "$knowledge_root$data_dir"
mount --bind "$work/volume" "$knowledge_root$data_dir"
devices "$knowledge_root"
chroot --userspec="$knowledge_user" "$knowledge_root" /usr/bin/env -i "${knowledge_env[@]}" \
  "${knowledge_args[@]}"
ls -l "$work/volume" >&2

say "quorveld from its image, on port $port of this namespace's loopback"
read_only "$work/volume" "$root$data_dir"
mkdir -p "$root$(dirname "$token_file")"
read_only "$work/secrets" "$root$(dirname "$token_file")"
devices "$root"
chroot --userspec="$daemon_user" "$root" /usr/bin/env -i -C "$daemon_dir" "${daemon_env[@]}" \
  "${daemon_args[@]}" 2>"$work/quorveld.log" &
daemon=$!
base=http://127.0.0.1:$port
for _ in $(seq 100); do
  curl -fs -o /dev/null "$base/healthz" 2>/dev/null && break
  kill -0 "$daemon" 2>/dev/null || { cat "$work/quorveld.log" >&2; exit 1; }
  sleep 0.1
done
test "$(awk '/^Uid:/ {print $2}' "/proc/$daemon/status")" = "$uid"
test "$(curl -s -o /dev/null -w '%{http_code}' "$base/readyz")" = 200
test "$(curl -s "$base/readyz")" = ok
test "$(curl -s -o /dev/null -w '%{http_code}' -X POST "$base/creators")" = 401
say "/readyz answers 200 without the token; /creators refuses a call without it"

auth=(--oauth2-bearer image-test-token)
creator=$(curl -fsS "${auth[@]}" -X POST "$base/creators" | sed 's/.*"creator":"\([^"]*\)".*/\1/')
server=$(curl -fsS -g "${auth[@]}" -X POST --data-binary \
  "<Initialize><DataFile path=\"$data_dir/current.qvs\"/></Initialize>" \
  "$base/creators/$creator/servers")
guid=$(echo "$server" | sed 's/.*"guid":"\([^"]*\)".*/\1/')
curl -fsS -g "${auth[@]}" -H 'Accept: application/xml' -X POST \
  --data-binary @"$source_dir/data/demo/requests/detail-product.xml" \
  "$base/creators/$creator/servers/$guid/xml" >"$work/detail"
grep -q '<Detail><Product reference=' "$work/detail" ||
  { say "no Detail answer:"; head -c 2000 "$work/detail" >&2; exit 1; }
say "a Detail request answered from the knowledge image's file"
kill -TERM "$daemon"
wait "$daemon" || { say "quorveld did not stop cleanly"; cat "$work/quorveld.log" >&2; exit 1; }
INSIDE

# Sizes: what a node pulls (compressed layers) and what the images unpack to.
compressed() { blob "$1" "$(manifest "$1")" | jq '[.layers[].size] | add'; }
own() { blob "$1" "$(manifest "$1")" | jq '.layers[-1].size'; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1e6 }'; }
daemon_unpacked=$(du -sb "$root" | cut -f1)
knowledge_unpacked=$(du -sb "$knowledge_root" | cut -f1)
say "quorveld:$(tag "$work/out/quorveld"): $(mb "$(compressed "$work/out/quorveld")") compressed," \
  "$(mb "$daemon_unpacked") unpacked"
say "quorvel-knowledge:$(tag "$work/out/quorvel-knowledge"):" \
  "$(mb "$(compressed "$work/out/quorvel-knowledge")") compressed, $(mb "$knowledge_unpacked")" \
  "unpacked; its own layer $(mb "$(own "$work/out/quorvel-knowledge")") compressed," \
  "$(mb $((knowledge_unpacked - daemon_unpacked))) unpacked"
say "images built in $build_seconds s, checked and run in $((SECONDS - started - build_seconds)) s"
