#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests: made in DIR by initdb, run by
# pg_ctl, listening on a Unix socket in DIR alone (no TCP port), with a
# database keystead_test that the role keystead_test reaches without a
# password over that socket.
#
#   pg_cluster.sh start DIR   make and start the cluster (DIR is emptied first)
#   pg_cluster.sh stop DIR    stop it and remove DIR
#   pg_cluster.sh restart DIR stop and start the server, keeping its data
#   pg_cluster.sh halt DIR    stop the server, keeping its data
#   pg_cluster.sh resume DIR  start it again
#
# When run as root the cluster's files and server belong to the unprivileged
# user nobody (PostgreSQL refuses to run as root). DIR/conninfo holds the
# connection string once the server is up; where no server binaries are found
# start says so on stderr and exits 0 without it, and the tests that need the
# server skip (or fail, with KEYSTEAD_REQUIRE_POSTGRES=1).
set -euo pipefail

action=${1:-}
dir=${2:-}
[ -n "$action" ] && [ -n "$dir" ] || { echo "usage: pg_cluster.sh start|stop|restart|halt|resume DIR" >&2; exit 2; }

bin=
if command -v pg_ctl >/dev/null 2>&1 && command -v initdb >/dev/null 2>&1; then
  bin=$(dirname "$(readlink -f "$(command -v pg_ctl)")")
else
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    if [ -x "$d/pg_ctl" ] && [ -x "$d/initdb" ]; then bin=$d; break; fi
  done
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

# The cluster's own folder (where DIR leads), as the server's user reaches it.
where() {
  real=$(readlink -f "$dir" || echo "$dir")
  data="$real/data"
  log="$real/server.log"
}
where

start_server() {
  as_owner "$bin/pg_ctl" -D "$data" -l "$log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories='$real' -c fsync=off" start >/dev/null
}

case $action in
  start)
    if [ -z "$bin" ]; then
      if [ "${KEYSTEAD_REQUIRE_POSTGRES:-}" = 1 ]; then
        echo "pg_cluster.sh: no PostgreSQL server binaries (initdb, pg_ctl) found, and KEYSTEAD_REQUIRE_POSTGRES=1" >&2
        exit 1
      fi
      echo "pg_cluster.sh: no PostgreSQL server binaries (initdb, pg_ctl) found: the PostgreSQL tests are skipped" >&2
      rm -rf "$dir"
      exit 0
    fi
    if [ -f "$data/postmaster.pid" ]; then as_owner "$bin/pg_ctl" -D "$data" -m immediate stop >/dev/null 2>&1 || true; fi
    if [ -L "$dir" ]; then rm -rf "$(readlink "$dir")"; fi
    rm -rf "$dir"
    mkdir -p "$(dirname "$dir")"
    if [ "$(id -u)" -eq 0 ] && ! runuser -u nobody -- test -x "$(dirname "$dir")"; then
      # nobody cannot reach DIR (a build folder under /root): the cluster
      # lives in a folder of its own in /tmp, and DIR leads there.
      real=$(mktemp -d /tmp/keystead-pg-XXXXXX)
      chmod 755 "$real"
      ln -s "$real" "$dir"
    else
      mkdir -p "$dir"
    fi
    where
    if [ "$(id -u)" -eq 0 ]; then chown nobody "$real" && chmod 755 "$real"; fi
    as_owner "$bin/initdb" -D "$data" -U keystead_test --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; exit 1; }
    start_server || { cat "$log" >&2; exit 1; }
    as_owner "$bin/createdb" -h "$real" -U keystead_test keystead_test
    echo "host=$dir user=keystead_test dbname=keystead_test" >"$dir/conninfo.new"
    mv "$dir/conninfo.new" "$dir/conninfo"
    echo "$("$bin/postgres" --version) test server up on the socket in $dir"
    ;;
  restart)
    as_owner "$bin/pg_ctl" -D "$data" -m fast -w stop >/dev/null
    start_server
    ;;
  halt)
    as_owner "$bin/pg_ctl" -D "$data" -m fast -w stop >/dev/null
    ;;
  resume)
    start_server
    ;;
  stop)
    if [ -n "$bin" ] && [ -f "$data/postmaster.pid" ]; then
      as_owner "$bin/pg_ctl" -D "$data" -m fast -w stop >/dev/null || true
    fi
    if [ -L "$dir" ]; then rm -rf "$(readlink "$dir")"; fi
    rm -rf "$dir"
    ;;
  *)
    echo "usage: pg_cluster.sh start|stop|restart|halt|resume DIR" >&2
    exit 2
    ;;
esac
