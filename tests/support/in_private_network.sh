#!/bin/sh
# Runs a command in new user and network namespaces with the loopback interface up, so that the
# fixed ports it takes are its own; for test executables that cannot enter one themselves.
exec unshare -rn sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
