#!/bin/sh
# Runs the network-namespace tests of mav_net_unittests inside a fresh
# network namespace with loopback up.
#   in_netns.sh root|dgram|denied TEST_BINARY
# root: as root, ICMP through raw sockets. dgram: CAP_NET_RAW dropped and
# ping sockets allowed for group 0. denied: CAP_NET_RAW dropped, ping
# sockets off (the namespace's default).
# Without root (or unshare) the tests run outside a namespace and skip,
# saying why.
mode=$1
bin=$2
if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null 2>&1; then
  exec "$bin" --gtest_filter='NetNamespaceTest.*'
fi
case $mode in
  root)
    exec unshare -n sh -c 'ip link set lo up &&
      MAV_NET_IN_NAMESPACE=1 MAV_NET_ICMP_EXPECT=raw exec "$0" "$1"' \
      "$bin" --gtest_filter='NetNamespaceTest.*'
    ;;
  dgram)
    exec unshare -n sh -c 'ip link set lo up &&
      sysctl -q -w net.ipv4.ping_group_range="0 0" &&
      MAV_NET_IN_NAMESPACE=1 MAV_NET_ICMP_EXPECT=dgram exec setpriv \
        --inh-caps=-net_raw --bounding-set=-net_raw "$0" "$1"' \
      "$bin" --gtest_filter='NetNamespaceTest.Icmp*'
    ;;
  denied)
    exec unshare -n sh -c 'ip link set lo up &&
      MAV_NET_IN_NAMESPACE=1 MAV_NET_ICMP_EXPECT=denied exec setpriv \
        --inh-caps=-net_raw --bounding-set=-net_raw "$0" "$1"' \
      "$bin" --gtest_filter='NetNamespaceTest.Icmp*'
    ;;
  *)
    echo "usage: in_netns.sh root|dgram|denied TEST_BINARY" >&2
    exit 2
    ;;
esac
