#!/usr/bin/env bash
# Runs the Linux backend's guest tests against the real kernel: Debian's own kernel boots in QEMU (no KVM needed)
# from a small initramfs holding busybox, the HID modules and the test program; the tests make foot switches with
# /dev/uhid. The kernel package is cached under ~/.cache/zelvo/kernel. Results come out on the serial console.
#
#   scripts/kernel-test.sh [build-dir]     (default: $ZELVO_BUILD_DIR or build/)
#
# Ends with one line in CTest's summary format, which .ci/run adds to its total, and exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-${ZELVO_BUILD_DIR:-$root/build}}"
cache="$HOME/.cache/zelvo/kernel"
time_limit="${ZELVO_KERNEL_TEST_TIME_LIMIT:-420}"
# The modules the rig needs beyond what Debian builds in; their dependencies are found from the modules themselves.
modules=(hid hid-generic uhid evdev)
started=$(date +%s)

say() { echo "kernel rig: $*"; }
summary() {  # passed failed
  local total=$(($1 + $2)) percent=0
  [ "$total" -gt 0 ] && percent=$((100 * $1 / total))
  echo "kernel rig: ${percent}% tests passed, $2 tests failed out of $total"
}
fail() { say "$*"; summary 0 1; exit 1; }

for tool in qemu-system-x86_64 busybox objcopy dpkg-deb; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

tests="$build/tests/platform/linux/kernel/zelvo_kernel_tests"
cmake --build "$build" --target zelvo_kernel_tests -j2 >/dev/null || fail "building the guest tests failed"

# --- The kernel: the package that Debian's linux-image-amd64 names, unpacked once. ---
kernel_package() { apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }'; }
package=$(kernel_package)
if [ -z "$package" ]; then
  apt-get update -qq >/dev/null 2>&1 || true
  package=$(kernel_package)
fi
if [ -z "$package" ]; then
  # No package lists at all: fall back to the newest kernel already in the cache.
  package=$(ls -d "$cache"/linux-image-*/ 2>/dev/null | sort -V | tail -1 | xargs -r basename || true)
fi
[ -n "$package" ] || fail "apt knows no linux-image-amd64 and the cache holds no kernel"
tree="$cache/$package"
# The cache keeps the kernel and the modules the rig loads; it is filled again when the module list changes.
unpacked_for="modules: ${modules[*]}"
fresh=0
if [ "$(cat "$tree/.unpacked" 2>/dev/null)" != "$unpacked_for" ]; then
  fresh=1
  mkdir -p "$cache"
  download=$(mktemp -d "$cache/download.XXXXXX")
  # apt's download sandbox user cannot write to a home directory; the file lands in a directory it can.
  chmod 0777 "$download"
  (cd "$download" && apt-get download -q "$package" >/dev/null) || { rm -rf "$download"; fail "apt-get download $package failed"; }
  rm -rf "$tree"
  dpkg-deb -x "$download"/*.deb "$tree"
  rm -rf "$download"
fi
vmlinuz=$(ls "$tree"/boot/vmlinuz-* | head -1)
moddir=$(ls -d "$tree"/lib/modules/*/ | head -1)

# --- Modules in load order: each after the modules named in its .modinfo "depends=". ---
module_file() { find "$moddir" -name "$1.ko" -o -name "${1//_/-}.ko" -o -name "${1//-/_}.ko" | head -1; }
module_depends() { objcopy -O binary --only-section=.modinfo "$1" /dev/stdout | tr '\0' '\n' | sed -n 's/^depends=//p' | tr ',' ' '; }
load_order=()
add_module() {
  local file dep
  file=$(module_file "$1")
  [ -n "$file" ] || fail "module $1 is not in $package"
  for seen in "${load_order[@]+"${load_order[@]}"}"; do [ "$seen" = "$file" ] && return 0; done
  for dep in $(module_depends "$file"); do add_module "$dep"; done
  load_order+=("$file")
}
for module in "${modules[@]}"; do add_module "$module"; done
if [ "$fresh" = 1 ]; then
  # Of the whole package (about 400 MB) only the kernel and these modules are kept.
  { echo "$vmlinuz"; printf '%s\n' "${load_order[@]}"; } >"$cache/keep"
  find "$tree" -type f | grep -vxFf "$cache/keep" | xargs -r rm -f
  find "$tree" -depth -type d -empty -delete
  rm -f "$cache/keep"
  echo "$unpacked_for" >"$tree/.unpacked"
fi

# --- The initramfs: busybox, the modules, the test program with the shared libraries it needs. ---
work=$(mktemp -d)
qemu_pid=""
cleanup() {
  if [ -n "$qemu_pid" ] && kill -0 "$qemu_pid" 2>/dev/null; then kill "$qemu_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
initramfs="$work/root"
mkdir -p "$initramfs"/{bin,modules,proc,sys,dev,tmp}
cp "$(command -v busybox)" "$initramfs/bin/busybox"
: >"$initramfs/modules/order"
for file in "${load_order[@]}"; do
  cp "$file" "$initramfs/modules/"
  basename "$file" >>"$initramfs/modules/order"
done
cp "$tests" "$initramfs/zelvo_kernel_tests"
# A developer may pick cases: ZELVO_KERNEL_TEST_FILTER takes GoogleTest's filter syntax.
echo "${ZELVO_KERNEL_TEST_FILTER:-*}" >"$initramfs/gtest-filter"
for library in $(ldd "$tests" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }'); do
  cp -L --parents "$library" "$initramfs"
done
cat >"$initramfs/init" <<'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for module in $(cat /modules/order); do
  insmod "/modules/$module" || echo "zelvo-rig: loading $module failed"
done
cd /tmp
/zelvo_kernel_tests --gtest_color=no --gtest_filter="$(cat /gtest-filter)"
echo "zelvo-rig-exit: $?"
poweroff -f
INIT
chmod +x "$initramfs/init"
(cd "$initramfs" && find . | busybox cpio -o -H newc 2>/dev/null) >"$work/initramfs.cpio"
prepared=$(date +%s)
say "kernel $package, modules: $(tr '\n' ' ' <"$initramfs/modules/order")($((prepared - started)) s to prepare)"

# --- Boot. One CPU, no KVM; the time limit ends a guest that hangs. ---
log="$work/console.log"
# no_timer_check: an emulated CPU on a busy host can miss the early timer interrupt check, and the kernel would
# panic ("IO-APIC + timer doesn't work") although the timer works.
# The guest's clock is the host's: while the host lets QEMU wait, time passes in the guest too, and the emulated
# device sees a lamp state held too long. A higher priority (where the user may raise it) keeps such waits short
# on a busy machine; elsewhere nice says so and QEMU runs as it is.
nice -n -10 qemu-system-x86_64 -accel tcg -smp 1 -m 512M -nographic -nodefaults -serial stdio -no-reboot \
  -kernel "$vmlinuz" -initrd "$work/initramfs.cpio" -append "console=ttyS0 quiet panic=-1 no_timer_check" \
  </dev/null >"$log" 2>&1 &
qemu_pid=$!
# The firmware's screen control sequences mean nothing in a log.
tail -f --pid="$qemu_pid" "$log" | sed -u 's/\r//g; s/\x1b\[[0-9;?]*[A-Za-z]//g; s/\x1bc//g' &
tail_pid=$!
timed_out=0
for ((waited = 0; ; waited++)); do
  kill -0 "$qemu_pid" 2>/dev/null || break
  if [ "$waited" -ge "$time_limit" ]; then
    timed_out=1
    kill "$qemu_pid" 2>/dev/null || true
    break
  fi
  sleep 1
done
wait "$qemu_pid" 2>/dev/null || true
qemu_pid=""
wait "$tail_pid" 2>/dev/null || true
finished=$(date +%s)
say "guest ran $((finished - prepared)) s, $((finished - started)) s in all"

console=$(tr -d '\r' <"$log")
# One line per finished test; a test cut off by a crash or the time limit has neither.
passed=$(grep -cE '^\[       OK \] .* \([0-9]+ ms\)$' <<<"$console" || true)
failed=$(grep -cE '^\[  FAILED  \] .* \([0-9]+ ms\)$' <<<"$console" || true)
status=$(sed -n 's/^zelvo-rig-exit: \([0-9]*\)$/\1/p' <<<"$console" | tail -1)
if [ "$timed_out" = 1 ]; then
  say "the guest did not finish within $time_limit s"
elif [ -z "$status" ]; then
  say "the guest ended without the tests' exit status"
fi
if [ "$status" != 0 ] && [ "$failed" = 0 ]; then
  failed=1  # the program failed or never finished, though no test said so
fi
if [ "$passed" = 0 ] && [ "$failed" = 0 ]; then
  failed=1
fi
summary "$passed" "$failed"
[ "$failed" = 0 ]
