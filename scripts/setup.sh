# Shared set-up of the two README commands, sourced by scripts/demo and scripts/test.
# Installs what the project needs, starts the local database server and builds the project.
# Safe to run again: every step first checks whether it is already done.
set -euo pipefail

KASSA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
FIREBIRD_PASSWORD_FILE=/etc/firebird/3.0/SYSDBA.password

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev
  firebird3.0-server firebird-dev
  libcups2-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation2
  locales qt6-translations-l10n
  poppler-utils
  ccache
)

# The demo and the tests run as a Russian station: decimal comma, Russian standard buttons.
KASSA_LOCALE=ru_RU.UTF-8

log() { printf '== %s\n' "$*" >&2; }

require_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "Run as root: packages are installed and the database server is started." >&2
    exit 1
  fi
}

# Installs those of the named Debian packages that are missing.
install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return
  fi
  log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

install_packages() {
  install_missing "${PACKAGES[@]}"
}

ensure_locale() {
  if locale -a 2>/dev/null | grep -qix 'ru_RU.utf-\?8'; then
    return
  fi
  log "generating the locale $KASSA_LOCALE"
  sed -i 's/^# *\(ru_RU.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
}

server_answers() {
  (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null
}

FIREBIRD_CONF=/etc/firebird/3.0/firebird.conf

# The test and demo server lets a client choose an unencrypted link (its default is to demand
# encryption): the tests' fault relay reads the packets of the links it cuts, and its clients
# ask for no encryption. Any other client still gets an encrypted link, as it asks by default.
# True when the setting had to be changed.
allow_unencrypted_links() {
  if grep -qx 'WireCrypt = Enabled' "$FIREBIRD_CONF"; then
    return 1
  fi
  log "letting the Firebird server take unencrypted links (WireCrypt = Enabled)"
  sed -i '/^[[:space:]]*WireCrypt[[:space:]]*=/d' "$FIREBIRD_CONF"
  echo 'WireCrypt = Enabled' >> "$FIREBIRD_CONF"
}

stop_firebird() {
  local pids
  pids=$(pidof fbguard || true)
  [ -z "$pids" ] && return
  log "stopping the Firebird server"
  # shellcheck disable=SC2086 # one or more process ids
  kill $pids
  for _ in $(seq 1 60); do
    server_answers || return 0
    sleep 0.5
  done
  echo "The Firebird server did not stop" >&2
  exit 1
}

# The package's service does not start by itself in a container, so the server's guardian is
# started directly, as the server's own user, and we wait for the port. A server already
# running is restarted only when its settings had to change.
start_firebird() {
  if allow_unencrypted_links && server_answers; then
    stop_firebird
  fi
  if server_answers; then
    return
  fi
  log "starting the Firebird server"
  install -d -o firebird -g firebird /run/firebird3.0
  su -s /bin/sh firebird -c '/usr/sbin/fbguard -daemon -forever'
  for _ in $(seq 1 60); do
    server_answers && return
    sleep 0.5
  done
  echo "The Firebird server did not answer on localhost:3050" >&2
  exit 1
}

# A folder the server's own user can read and write, for database files.
database_folder() {
  install -d -o firebird -g firebird -m 0770 "$1"
}

build_project() { # build_dir [cmake args...]
  local dir=$1
  shift
  log "building in $dir"
  cmake -S "$KASSA_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" ${KASSA_BUILD_TARGETS:+--target $KASSA_BUILD_TARGETS}
}

# The till learns the server's password the way an operator gives it: a psw.txt written by
# kassa-util. The password goes through a pipe, never through the command line.
write_psw_file() { # kassa-util target_file
  local util=$1 target=$2
  if [ ! -r "$FIREBIRD_PASSWORD_FILE" ]; then
    echo "No $FIREBIRD_PASSWORD_FILE: the Firebird package did not set a SYSDBA password" >&2
    exit 1
  fi
  (
    # shellcheck disable=SC1090
    . "$FIREBIRD_PASSWORD_FILE"
    printf '%s\n' "$ISC_PASSWORD"
  ) | "$util" psw-write "$target"
  chmod 600 "$target"
}

# The printing system, installed and running; the tests ask its scheduler about queues of their
# own. The extra packages (a driver, say) are installed with it.
start_printing_system() { # [extra packages...]
  local missing=()
  for p in cups "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  # As with the database server, the service does not start by itself in a container.
  if ! LC_ALL=C lpstat -r 2>/dev/null | grep -q "is running"; then
    log "starting the printing system"
    cupsd
    for _ in $(seq 1 20); do
      LC_ALL=C lpstat -r 2>/dev/null | grep -q "is running" && break
      sleep 0.5
    done
  fi
}

# The demo's page printer: the printing system with a queue that writes PDF files, made the
# system's default printer. The receipts land in ~/PDF of the user who runs the till.
PDF_PRINTER=PDF
setup_pdf_printer() {
  start_printing_system printer-driver-cups-pdf
  if ! lpstat -v "$PDF_PRINTER" >/dev/null 2>&1; then
    log "adding the PDF printer $PDF_PRINTER"
    lpadmin -p "$PDF_PRINTER" -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null
  fi
  lpstat -d 2>/dev/null | grep -q "destination: " || lpadmin -d "$PDF_PRINTER"
}

# The Debian packaging tools, for scripts/package-test only.
PACKAGING_PACKAGES=(debhelper lintian fakeroot dpkg-dev)
install_packaging_tools() {
  install_missing "${PACKAGING_PACKAGES[@]}"
}

setup_all() {
  require_root
  install_packages
  ensure_locale
  start_firebird
}
