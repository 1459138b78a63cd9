#!/bin/bash
# Runs a command inside a private network and mount namespace that holds its
# own D-Bus system bus and avahi-daemon, so DNS-SD traffic never reaches the
# machine's real interfaces. The namespace has loopback (with multicast) and
# one veth pair, qvwire0 <-> qvwire1, as extra wired interfaces.
#
#   discovery_netns.sh COMMAND [ARGUMENTS...]
#
# With QV_DISCOVERY_NETNS_NO_AVAHI=1 the bus runs but avahi-daemon does not.
#
# Exit status 77 means the namespace or the daemons could not be set up (no
# privilege, a missing program); the caller skips. Otherwise the command's own.
set -u

skip() {
  echo "discovery_netns: $*" >&2
  exit 77
}

if [ "${QV_DISCOVERY_NETNS_INSIDE:-}" != 1 ]; then
  for program in unshare ip dbus-daemon avahi-daemon; do
    command -v "$program" >/dev/null 2>&1 || [ -x "/usr/sbin/$program" ] || skip "$program is not installed"
  done
  # As root a plain network namespace; otherwise a user namespace that maps
  # the caller to root inside it, where the kernel allows one.
  flags="--net --mount --propagation private"
  if ! unshare $flags true 2>/dev/null; then
    flags="--user --map-root-user $flags"
    unshare $flags true 2>/dev/null || skip "cannot create a network namespace (needs root or user namespaces)"
  fi
  QV_DISCOVERY_NETNS_INSIDE=1 exec unshare $flags "$0" "$@"
fi

PATH="$PATH:/usr/sbin:/sbin"
work=$(mktemp -d /tmp/qv-discovery.XXXXXX) || skip "no temporary directory"
cleanup() {
  [ -n "${avahi_pid:-}" ] && kill "$avahi_pid" 2>/dev/null
  [ -n "${bus_pid:-}" ] && kill "$bus_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Private runtime directories: the daemon's pid file and socket stay in this
# mount namespace.
mount -t tmpfs tmpfs /run/avahi-daemon 2>/dev/null || {
  mkdir -p /run/avahi-daemon && mount -t tmpfs tmpfs /run/avahi-daemon
} || skip "cannot mount a private /run/avahi-daemon"

# A fresh sysfs shows this namespace's interfaces (the kinds are read there).
mount -t sysfs sysfs /sys || skip "cannot mount a private /sys"

ip link set lo up || skip "cannot bring loopback up"
ip link set lo multicast on || skip "cannot enable multicast on loopback"
ip link add qvwire0 type veth peer name qvwire1 || skip "cannot create a veth pair"
ip addr add 10.213.7.1/24 dev qvwire0
ip addr add 10.213.7.2/24 dev qvwire1
ip link set qvwire0 up
ip link set qvwire1 up

cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow send_type="method_call"/>
  </policy>
</busconfig>
EOF

cat >"$work/avahi-daemon.conf" <<EOF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo,qvwire0,qvwire1
enable-dbus=yes
disallow-other-stacks=no
ratelimit-interval-usec=0
ratelimit-burst=0
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-addresses=yes
[reflector]
enable-reflector=no
EOF

dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >"$work/bus.log" 2>&1 &
bus_pid=$!
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system_bus_socket"
for _ in $(seq 100); do [ -S "$work/system_bus_socket" ] && break; sleep 0.05; done
[ -S "$work/system_bus_socket" ] || skip "the private D-Bus daemon did not start: $(cat "$work/bus.log")"

if [ "${QV_DISCOVERY_NETNS_NO_AVAHI:-}" = 1 ]; then
  "$@"
  exit $?
fi

avahi-daemon --no-drop-root --no-chroot --no-rlimits --no-proc-title -f "$work/avahi-daemon.conf" \
  >"$work/avahi.log" 2>&1 &
avahi_pid=$!
ready=
for _ in $(seq 200); do
  if grep -q "Server startup complete" "$work/avahi.log"; then ready=1; break; fi
  kill -0 "$avahi_pid" 2>/dev/null || break
  sleep 0.05
done
[ -n "$ready" ] || skip "the private avahi-daemon did not start: $(cat "$work/avahi.log")"

"$@"
