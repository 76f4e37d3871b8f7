#!/bin/sh
# ping_in_netns.sh PROBE MODE [PROBE ARGS...]: runs "PROBE ping ARGS" in a
# network namespace of its own with the kernel's echo replies off, the
# python3 responder answering after 5 ms and a default route via
# 127.0.0.2. MODE raw runs the probe as root (raw ICMP socket), dgram as
# nobody with ping_group_range open (the datagram ICMP socket). Exit 77
# when the namespace cannot be made.
probe="$1"; mode="$2"; shift 2
dir=$(dirname "$0")
exec unshare -n sh -c '
  set -e
  ip link set lo up
  ip route add default via 127.0.0.2 dev lo
  sysctl -q -w net.ipv4.icmp_echo_ignore_all=1
  sysctl -q -w net.ipv4.ping_group_range="0 2147483647"
  ready=$(mktemp)
  rm -f "$ready"
  python3 "'"$dir"'/echo_responder.py" 5 "$ready" &
  responder=$!
  i=0
  while [ ! -e "$ready" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done
  rm -f "$ready"
  mode="'"$mode"'"
  if [ "$mode" = dgram ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
  else
    "$@"
  fi
  status=$?
  kill $responder
  exit $status
' sh "$probe" ping "$@" || exit $?
