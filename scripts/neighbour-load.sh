#!/usr/bin/env bash
# Keeps the machine as busy as a developer's: stress-ng on every core, another QEMU guest without KVM (Debian's
# kernel, the one the kernel rig uses, booted into a busybox loop that compresses and checksums all the time) and a
# parallel compile (two loops compiling the project's core sources with optimisation, no compiler cache). Runs until
# it is ended (Ctrl-C or a signal to its process), then ends all of it. scripts/stress-test.sh runs the suites
# under it; beside scripts/test.sh it shows that the test command passes on a busy machine.
#
#   scripts/neighbour-load.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cache="$HOME/.cache/zelvo/kernel"

for tool in stress-ng qemu-system-x86_64 busybox g++ apt-get dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "neighbour load: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
stop() {
  trap - EXIT INT TERM
  for pid in "${pids[@]+"${pids[@]}"}"; do kill -- -"$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 0' INT TERM

# The kernel: the rig's, when it has run on this machine; otherwise only the kernel image of the package that
# Debian's linux-image-amd64 names, kept beside the rig's trees.
vmlinuz=$(ls "$cache"/*/boot/vmlinuz-* 2>/dev/null | sort -V | tail -1 || true)
if [ -z "$vmlinuz" ]; then
  package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
  [ -n "$package" ] || { echo "neighbour load: apt knows no linux-image-amd64" >&2; exit 1; }
  mkdir -p "$cache"
  download=$(mktemp -d "$cache/download.XXXXXX")
  chmod 0777 "$download"  # apt's download sandbox user writes there
  (cd "$download" && apt-get download -q "$package" >/dev/null 2>&1) || { rm -rf "$download"; echo "neighbour load: apt-get download $package failed" >&2; exit 1; }
  dpkg-deb --fsys-tarfile "$download"/*.deb | tar -x -C "$download" --wildcards './boot/vmlinuz-*'
  mkdir -p "$cache/neighbour-$package/boot"
  mv "$download"/boot/vmlinuz-* "$cache/neighbour-$package/boot/"
  rm -rf "$download"
  vmlinuz=$(ls "$cache/neighbour-$package"/boot/vmlinuz-*)
fi

initramfs="$work/root"
mkdir -p "$initramfs"/{bin,proc}
cp "$(command -v busybox)" "$initramfs/bin/busybox"
cat >"$initramfs/init" <<'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
while :; do gzip -c /bin/busybox | md5sum >/dev/null; done
INIT
chmod +x "$initramfs/init"
(cd "$initramfs" && find . | busybox cpio -o -H newc 2>/dev/null) >"$work/initramfs.cpio"

setsid stress-ng --cpu "$(nproc)" --cpu-load 100 --quiet </dev/null >/dev/null 2>&1 &
pids+=($!)
# The guest's clock is the host's here, as an ordinary guest's is.
setsid qemu-system-x86_64 -accel tcg -smp 1 -m 128M -nographic -nodefaults -no-reboot -kernel "$vmlinuz" \
  -initrd "$work/initramfs.cpio" -append "quiet panic=-1" </dev/null >/dev/null 2>&1 &
pids+=($!)
sources=("$root"/core/*.cpp)
for _ in 1 2; do
  setsid bash -c 'while :; do for source in "$@"; do g++ -std=c++17 -O2 -c "$source" -o /dev/null; done; done' \
    compile "${sources[@]}" </dev/null >/dev/null 2>&1 &
  pids+=($!)
done
echo "neighbour load running: stress-ng on $(nproc) cores, a QEMU guest ($(basename "$vmlinuz")), two compile loops"
wait
