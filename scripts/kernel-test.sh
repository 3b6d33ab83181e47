#!/usr/bin/env bash
# Runs the Linux backend's guest tests against the real kernel: Debian's own kernel boots in QEMU (no KVM needed)
# from a small initramfs holding busybox, the HID and USB modules, Debian's udev and the test program; the tests
# make foot switches with /dev/uhid and as USB gadgets on dummy_hcd. The installed Debian package (from
# scripts/package.sh, built when missing) is unpacked into the guest's root. The kernel and udev packages are
# cached under ~/.cache/zelvo/. Results come out on the serial console.
#
#   scripts/kernel-test.sh [--shell] [build-dir]     (default: $ZELVO_BUILD_DIR or build/)
#   --shell boots the same guest (modules loaded, udev running, the package installed) and, instead of the tests,
#     gives a shell on its console: the tests are /zelvo_kernel_tests, their emulated foot switches come with
#     them (--gtest_filter picks cases); `exit` powers the guest off, Ctrl-A X ends QEMU.
#   ZELVO_PACKAGE=path.deb picks the package; otherwise build-release's is taken, after package.sh updated it.
#   ZELVO_KERNEL_TEST_FILTER picks cases (GoogleTest's filter syntax); ZELVO_KERNEL_TEST_HOST_CLOCK=1 puts the
#     guest on the host's clock instead of virtual time (see the boot below).
#
# Ends with one line in CTest's summary format, which .ci/run adds to its total, and exits non-zero on any failure.
set -euo pipefail
shell=0
case "${1:-}" in
  -h | --help)
    sed -n '2,/^set -euo pipefail$/p' "$0" | sed '$d; s/^# \{0,1\}//'
    exit 0
    ;;
  --shell)
    shell=1
    shift
    ;;
esac
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/lib.sh
source "$root/scripts/lib.sh"
build="${1:-${ZELVO_BUILD_DIR:-$root/build}}"
cache="$HOME/.cache/zelvo/kernel"
# The tests' limit counts the guest's own time, which host load does not stretch (see the boot below); all of them
# take about 700 s of it, most of it in the answer windows the whole runs wait out. The host's limit only ends a
# QEMU that stopped making progress at all.
guest_time_limit=1200
host_time_limit=1800
# The modules the rig needs beyond what Debian builds in; their dependencies are found from the modules themselves.
# uhid for the devices without USB; dummy_hcd (a host and a device controller in one), the configfs HID function
# and usbhid for the devices on a USB bus.
modules=(hid hid-generic uhid evdev dummy_hcd libcomposite usb_f_hid usbhid)
# Two controllers: two foot switches on the bus at once.
declare -A module_parameters=([dummy_hcd]="num=2")
started=$(date +%s)

say() { echo "kernel rig: $*"; }
summary() {  # passed failed
  local total=$(($1 + $2)) percent=0
  [ "$total" -gt 0 ] && percent=$((100 * $1 / total))
  echo "kernel rig: ${percent}% tests passed, $2 tests failed out of $total"
}
fail() { say "$*"; summary 0 1; exit 1; }

for tool in qemu-system-x86_64 busybox objcopy dpkg-deb apt-get; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

tests="$build/tests/platform/linux/kernel/zelvo_kernel_tests"
cmake --build "$build" --target zelvo_kernel_tests -j2 >/dev/null || fail "building the guest tests failed"

# --- The kernel: the package that Debian's linux-image-amd64 names, unpacked once. ---
# The cache keeps the kernel and the modules the rig loads, in a tree per module list, so that runs with another
# list (other checkouts on this machine) keep theirs. A tree is made aside (scripts/lib.sh).
modules_key=$(printf '%s\n' "${modules[@]}" | md5sum | cut -c1-8)
kernel_package() { apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }'; }
package=$(kernel_package)
if [ -z "$package" ]; then
  apt-get update -qq >/dev/null 2>&1 || true
  package=$(kernel_package)
fi
if [ -z "$package" ]; then
  # No package lists at all: fall back to the newest kernel already in the cache.
  package=$(ls -d "$cache"/linux-image-*-"$modules_key"/ 2>/dev/null | sort -V | tail -1 | xargs -r basename || true)
  package="${package%-"$modules_key"}"
fi
[ -n "$package" ] || fail "apt knows no linux-image-amd64 and the cache holds no kernel"
tree="$cache/$package-$modules_key"
# Downloads Debian package $1 into a fresh directory under the cache; prints the .deb's path.
download_package() {
  local download
  download=$(mktemp -d "$cache/download.XXXXXX")
  # apt's download sandbox user cannot write to a home directory; the file lands in a directory it can.
  chmod 0777 "$download"
  # Its warning that it fell back to downloading as root says nothing here; a failure shows apt's words.
  (cd "$download" && apt-get download -q "$1" >/dev/null 2>apt.log) || { cat "$download/apt.log" >&2; rm -rf "$download"; return 1; }
  ls "$download"/*.deb
}
if [ ! -f "$tree/.complete" ]; then
  mkdir -p "$cache"
  deb=$(download_package "$package") || fail "apt-get download $package failed"
  filling=$(zelvo_aside "$tree")
  dpkg-deb -x "$deb" "$filling"
  rm -rf "$(dirname "$deb")"
fi
source_tree="$tree"
[ -f "$tree/.complete" ] || source_tree="$filling"
vmlinuz=$(ls "$source_tree"/boot/vmlinuz-* | head -1)
moddir=$(ls -d "$source_tree"/lib/modules/*/ | head -1)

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
if [ "$source_tree" = "${filling:-}" ]; then
  # Of the whole package (about 400 MB) only the kernel and these modules are kept.
  keep=$(mktemp)
  { echo "$vmlinuz"; printf '%s\n' "${load_order[@]}"; } >"$keep"
  find "$filling" -type f | grep -vxFf "$keep" | xargs -r rm -f
  find "$filling" -depth -type d -empty -delete
  rm -f "$keep"
  echo "modules: ${modules[*]}" >"$filling/.complete"
  if zelvo_into_place "$filling" "$tree"; then
    say "kernel cached in $tree"
  fi
  # The paths in the load order point into the tree now.
  vmlinuz="${vmlinuz/#$filling/$tree}"
  load_order=("${load_order[@]/#$filling/$tree}")
fi

# --- Debian's udev: udevadm (also the daemon) and the rules of the udev and systemd packages, cached per version.
udev_cache="$HOME/.cache/zelvo/udev"
udev_version=$(apt-cache show --no-all-versions udev 2>/dev/null | awk '/^Version:/ { print $2; exit }')
# No package lists: the newest complete version in the cache.
[ -n "$udev_version" ] || udev_version=$(for cached in "$udev_cache"/*/.complete; do
  [ -f "$cached" ] && basename "$(dirname "$cached")"; done | sort -V | tail -1)
[ -n "$udev_version" ] || fail "apt knows no udev package and the cache holds none"
udev_tree="$udev_cache/$udev_version"
if [ ! -f "$udev_tree/.complete" ]; then
  filling=$(zelvo_aside "$udev_tree")
  for udev_package in "udev=$udev_version" "systemd=$udev_version"; do
    deb=$(download_package "$udev_package") || { rm -rf "$filling"; fail "apt-get download $udev_package failed"; }
    dpkg-deb -x "$deb" "$filling/unpacked"
    rm -rf "$(dirname "$deb")"
  done
  mkdir -p "$filling/bin" "$filling/rules.d"
  cp "$filling/unpacked/bin/udevadm" "$filling/bin/"
  cp "$filling"/unpacked/lib/udev/rules.d/*.rules "$filling/rules.d/"
  rm -rf "$filling/unpacked"
  echo "udev $udev_version" >"$filling/.complete"
  zelvo_into_place "$filling" "$udev_tree" || true
fi

# --- The installed package: the .deb that scripts/package.sh builds. ---
package_deb="${ZELVO_PACKAGE:-}"
if [ -z "$package_deb" ]; then
  package_deb=$(bash "$root/scripts/package.sh" | tail -1) || fail "building the Debian package failed"
fi
[ -f "$package_deb" ] || fail "no Debian package at $package_deb"

# --- The initramfs: busybox, the modules, udev, the unpacked package, the test program, and the shared libraries
# that the programs need. ---
work=$(mktemp -d)
qemu_pid=""
cleanup() {
  if [ -n "$qemu_pid" ] && kill -0 "$qemu_pid" 2>/dev/null; then kill "$qemu_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
initramfs="$work/root"
mkdir -p "$initramfs"/{bin,modules,proc,sys,dev,tmp,run,usr/bin,usr/lib/udev/rules.d}
cp "$(command -v busybox)" "$initramfs/bin/busybox"
: >"$initramfs/modules/order"
for file in "${load_order[@]}"; do
  cp "$file" "$initramfs/modules/"
  name=$(basename "$file" .ko)
  echo "$name.ko ${module_parameters[$name]:-}" >>"$initramfs/modules/order"
done
dpkg-deb -x "$package_deb" "$initramfs"
[ -x "$initramfs/usr/bin/zelvo-cli" ] || fail "$package_deb holds no /usr/bin/zelvo-cli"
cp "$udev_tree/bin/udevadm" "$initramfs/usr/bin/"
ln -s udevadm "$initramfs/usr/bin/systemd-udevd"
cp "$udev_tree"/rules.d/*.rules "$initramfs/usr/lib/udev/rules.d/"
# The rule as the project has it, should the package's copy differ.
cp "$root/resources/70-zelvo.rules" "$initramfs/usr/lib/udev/rules.d/"
# udev keeps no record of a node that no rule gave anything, so an untagged node would look like one udev never
# saw; this last rule marks every node udev went through.
echo 'SUBSYSTEM=="hidraw|input", ENV{ZELVO_RIG_HANDLED}="1"' >"$initramfs/usr/lib/udev/rules.d/99-zelvo-rig.rules"
cp "$tests" "$initramfs/zelvo_kernel_tests"
# A developer may pick cases: ZELVO_KERNEL_TEST_FILTER takes GoogleTest's filter syntax.
echo "${ZELVO_KERNEL_TEST_FILTER:-*}" >"$initramfs/gtest-filter"
for program in "$tests" "$initramfs/usr/bin/udevadm" "$initramfs/usr/bin/zelvo-cli"; do
  libraries=$(ldd "$program" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }')
  if ldd "$program" | grep -q "not found"; then
    fail "$(basename "$program") needs libraries this machine lacks: $(ldd "$program" | grep "not found" | tr -s '\t\n' ' ')"
  fi
  for library in $libraries; do
    [ -e "$initramfs$library" ] || cp -L --parents "$library" "$initramfs"
  done
done
cat >"$initramfs/init" <<'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/usr/bin:/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /run
mkdir -m 1777 /run/lock
while read -r module parameters; do
  insmod "/modules/$module" $parameters || echo "zelvo-rig: loading $module failed"
done </modules/order
mount -t configfs configfs /sys/kernel/config
# udev as a system runs it: the daemon handles every device event by the rules; what it logs stays in a file.
SYSTEMD_LOG_TARGET=console systemd-udevd >/tmp/udevd.log 2>&1 &
# The daemon answers once its control socket is up.
for attempt in $(seq 300); do
  udevadm control --ping 2>/dev/null && break
  [ "$attempt" = 300 ] && echo "zelvo-rig: the udev daemon did not start: $(cat /tmp/udevd.log)"
  sleep 0.1
done
# Of the devices there before the daemon, only keyboards matter to the tests (QEMU's own); going through all of
# them would cost the guest many seconds.
udevadm trigger --action=add --subsystem-match=input --subsystem-match=hidraw
udevadm settle --timeout=60 || echo "zelvo-rig: udev did not settle"
echo "zelvo-rig: udev ready $(cut -d ' ' -f 1 /proc/uptime) s after boot"
cd /tmp
if [ -f /shell ]; then
  echo "zelvo-rig: a shell in the guest; the tests: /zelvo_kernel_tests; exit powers the guest off"
  setsid cttyhack sh
  poweroff -f
fi
timeout -s KILL @GUEST_TIME_LIMIT@ /zelvo_kernel_tests --gtest_color=no --gtest_filter="$(cat /gtest-filter)"
status=$?
[ "$status" = 137 ] && echo "zelvo-rig: the tests did not end within @GUEST_TIME_LIMIT@ s of the guest's time"
echo "zelvo-rig-exit: $status"
echo "zelvo-rig: tests ended $(cut -d ' ' -f 1 /proc/uptime) s after boot"
poweroff -f
INIT
sed -i "s/@GUEST_TIME_LIMIT@/$guest_time_limit/g" "$initramfs/init"
[ "$shell" = 0 ] || : >"$initramfs/shell"
chmod +x "$initramfs/init"
(cd "$initramfs" && find . | busybox cpio -o -H newc 2>/dev/null) >"$work/initramfs.cpio"
prepared=$(date +%s)
say "kernel $package, modules: $(tr '\n' ' ' <"$initramfs/modules/order")($((prepared - started)) s to prepare)"

# --- Boot. One CPU, no KVM. ---
log="$work/console.log"
# no_timer_check: an emulated CPU on a busy host can miss the early timer interrupt check, and the kernel would
# panic ("IO-APIC + timer doesn't work") although the timer works.
# The guest runs on virtual time: its clock counts the instructions it executed (2 ns each at shift 1, a processor
# of 500 MIPS) and, while it idles, jumps straight to its next timer (sleep=off). Whenever the host makes QEMU wait,
# the guest's time stands still, so a lamp state lasts at the device exactly as long as the guest's program held it,
# however busy the host; and the guest's waits (the lamp pauses, the answers) cost no host time. A slower virtual
# processor (shift 4) made the guest's own work, udev's above all, and so the whole run twice as costly to the host.
# ZELVO_KERNEL_TEST_HOST_CLOCK=1 puts the guest back on the host's clock, to see what host load does to it.
clock=(-icount "shift=1,sleep=off")
[ "${ZELVO_KERNEL_TEST_HOST_CLOCK:-0}" = 1 ] && clock=()
if [ "$shell" = 1 ]; then
  # The console on this terminal; QEMU's monitor behind Ctrl-A.
  qemu-system-x86_64 -accel tcg "${clock[@]}" -smp 1 -m 512M -nographic -nodefaults -serial mon:stdio -no-reboot \
    -kernel "$vmlinuz" -initrd "$work/initramfs.cpio" -append "console=ttyS0 quiet panic=-1 no_timer_check"
  exit 0
fi
# The log exists before QEMU starts and is followed from its first line, so that the console output is shown
# whole however late the follower gets to it.
: >"$log"
qemu-system-x86_64 -accel tcg "${clock[@]}" -smp 1 -m 512M -nographic -nodefaults -serial stdio -no-reboot \
  -kernel "$vmlinuz" -initrd "$work/initramfs.cpio" -append "console=ttyS0 quiet panic=-1 no_timer_check" \
  </dev/null >"$log" 2>&1 &
qemu_pid=$!
# The firmware's screen control sequences mean nothing in a log.
tail -n +1 -f --pid="$qemu_pid" "$log" | sed -u 's/\r//g; s/\x1b\[[0-9;?]*[A-Za-z]//g; s/\x1bc//g' &
tail_pid=$!
timed_out=0
for ((waited = 0; ; waited++)); do
  kill -0 "$qemu_pid" 2>/dev/null || break
  if [ "$waited" -ge "$host_time_limit" ]; then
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
  say "QEMU did not end within $host_time_limit s"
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
