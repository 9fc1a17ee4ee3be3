# shellcheck shell=bash
# Helpers for the checks that .ci/packages runs inside its container (as root, under the
# container's systemd). Sourced by fresh and upgrade.
set -euo pipefail

programs=/opt/orvo-doorlock
data=/var/lib/orvo-doorlock
operator=orvo-ci-operator
port=8886
# This version's packages and those of 1.0.0, bound in read-only by .ci/packages.
new=/packages/new
old=/packages/old

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}
apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o Dpkg::Use-Pty=0 "$@"
}
# The named packages (by file) of one version: "new" or "old", then package names.
debs() {
  local version=$1 dir p
  shift
  if [ "$version" = new ]; then dir=$new; else dir=$old; fi
  for p in "$@"; do ls "$dir/${p}_"*.deb; done
}
# 1.0.0's packages; this version adds the records tool.
old_packages=(orvo-doorlock-common orvo-doorlockd orvo-doorlock orvo-doorlock-client orvo-doorlock-wine)
all_packages=("${old_packages[@]}" orvo-doorlock-records)
installed() {
  local p
  for p in "${all_packages[@]}"; do
    dpkg-query -W -f='${db:Status-Status}\n' "$p" 2>/dev/null | grep -qv '^not-installed$' &&
      echo "$p"
  done
  return 0
}
# owner:group mode, e.g. "orvo-doorlock:orvo-doorlock 660".
owner_mode() { stat -c '%U:%G %a' "$1"; }
wait_port() {
  local seconds=${1:-20}
  for _ in $(seq $((seconds * 10))); do
    nc -z 127.0.0.1 "$port" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
wait_no_port() {
  for _ in $(seq 100); do
    nc -z 127.0.0.1 "$port" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}
# One request from the source address FROM (127.0.0.1 unless given); the answer without NUL.
request() { printf '%s\0' "$1" | nc -N -w 10 -s "${2:-127.0.0.1}" 127.0.0.1 "$port" | tr -d '\0'; }
issue_request() {
  echo "<DoorRequest type=\"IssueCard\"><RequestID>1</RequestID><RegisterId>R1</RegisterId><BuildingCode>01</BuildingCode><FloorCode>02</FloorCode><RoomNo>$1</RoomNo><GuestName>张三</GuestName><CheckInDate>2026-12-12</CheckInDate><CheckInTime>14:00:00</CheckInTime><CheckOutDate>2026-12-14</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime><IsCopy>0</IsCopy></DoorRequest>"
}
issued_ok() { grep -q '<ResultCode>200</ResultCode><ResultMessage>发卡成功' <<<"$1"; }
client_issue() {
  runuser -u nobody -- orvo-doorlock-client issue --room "$1" --building 01 --floor 02 \
    --guest 张三 --register R1 --check-in "2026-12-12 14:00" --check-out "2026-12-14 12:00"
}
# Lines in the daily logs of DIR that record a request received.
received() { cat "$1"/[0-9]*.LOG 2>/dev/null | iconv -f GBK -t UTF-8 | grep -c '收到消息' || true; }
issued() { runuser -u orvo-doorlock -- sqlite3 "$1/Client.db" 'SELECT COUNT(*) FROM T_IssueCardRecord;'; }
# systemd-analyze's exposure rating of the unit as loaded (lower is better).
rating() {
  systemd-analyze security orvo-doorlockd.service 2>&1 |
    sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p'
}
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a != "" && a <= b) }'; }
# Starts the unit afresh (the start limit counts only the runs of one check).
start_service() {
  systemctl reset-failed orvo-doorlockd.service 2>/dev/null || true
  systemctl start orvo-doorlockd.service
}
# No process of the service user is left (a moment allowed for the last to end).
none_of_the_service_user() {
  for _ in $(seq 50); do
    pgrep -u orvo-doorlock >/dev/null || return 0
    sleep 0.2
  done
  ps -o pid,user,cgroup,args -u orvo-doorlock >&2
  return 1
}
service_pid() { systemctl show -p MainPID --value orvo-doorlockd.service; }
# Every file a program may load or execute: the programs' folder with what its links lead to,
# and the links in /usr/bin.
program_files() {
  find "$programs" /usr/bin/orvo-doorlock* -print
  find "$programs" -type l -exec readlink -f {} \;
}
# Nothing of the programs can be changed by anyone but root: no file or folder owned by
# another user or writable by the group or others.
programs_locked() {
  local path
  while read -r path; do
    if [ -L "$path" ]; then continue; fi
    if [ "$(stat -c %U "$path")" != root ] || [ -n "$(find "$path" -maxdepth 0 -perm /022)" ]; then
      echo "  $(owner_mode "$path") $path" >&2
      return 1
    fi
  done < <(program_files)
  return 0
}
# The same as the operator sees it: no program file writable, nothing new in the folder.
operator_cannot_change_programs() {
  local path
  while read -r path; do
    if runuser -u "$operator" -- test -w "$path"; then
      echo "  writable by the operator: $path" >&2
      return 1
    fi
  done < <(program_files)
  ! runuser -u "$operator" -- sh -c "touch '$programs/libpugixml.so.1'" 2>/dev/null
}
add_operator() {
  id "$operator" >/dev/null 2>&1 ||
    useradd --no-create-home --home-dir /nonexistent --shell /bin/sh --groups orvo-doorlock "$operator"
}
# Back to a machine without the packages, their data and their users.
clean_machine() {
  local present
  present=$(installed)
  # shellcheck disable=SC2086
  [ -z "$present" ] || apt_get purge $present >/dev/null
  rm -rf "$programs" "$data"
  if id "$operator" >/dev/null 2>&1; then userdel "$operator"; fi
  if id orvo-doorlock >/dev/null 2>&1; then userdel orvo-doorlock; fi
  if getent group orvo-doorlock >/dev/null; then groupdel orvo-doorlock; fi
  return 0
}
