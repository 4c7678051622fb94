# shellcheck shell=bash
# Stand-in commands for the tests of the project's scripts, put first on PATH
# so a script runs its own logic without installing, building or starting
# Wine. Source it, then call fakes_in DIR before the others.
# fakes_in DIR:       the folder the fakes go to (created; put it first on PATH)
# fake NAME BODY:     an executable NAME there that runs BODY (bash; "$@" are its arguments)
# fake_packages:      dpkg and dpkg-query that find every package installed and
#                     i386 enabled, unless FAKE_MISSING is set, when every
#                     package is missing; apt-get and sudo that fail and
#                     pass through, so installing fails when anything is missing

fakes_in() {
    fakes=$1
    mkdir -p "$fakes"
}

fake() {
    printf '#!/usr/bin/env bash\n%s\n' "$2" >"$fakes/$1"
    chmod +x "$fakes/$1"
}

fake_packages() {
    fake dpkg 'case "$1" in --print-foreign-architectures) echo i386 ;; --print-architecture) echo amd64 ;; esac'
    fake dpkg-query '[ -n "${FAKE_MISSING:-}" ] && echo not-installed || echo installed'
    fake apt-get 'echo "apt-get: no archive here" >&2; exit 100'
    fake sudo 'exec "$@"'
}
