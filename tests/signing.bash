# SPDX-FileCopyrightText: 2026 The hello authors
# SPDX-License-Identifier: MIT
# Throwaway keys for the signing suites, made in a folder (by the keys
# fixture once a run, for the suites to copy, or by a suite run alone), and
# a timestamp authority on loopback; and what the release's builds leave
# in /var/tmp.

# The certificate's validity, as openssl ca takes it, N days from now.
days_from_now() {
    date -u -d "$1 days" +%Y%m%d%H%M%SZ
}

# Makes, in the current folder: a CA (ca.pem, ca.key) and another one
# (other-ca.*); from the first, a code-signing certificate whose key has the
# passphrase in ./passphrase (codesign.*), one for TLS servers only
# (server.*), one that expired (expired.*) and a timestamp authority's
# (tsa.*); a self-signed code-signing certificate (self.*); and an OpenPGP
# key with that passphrase (gpg-secret.asc, gpg-public.asc) and another one
# without (other-gpg-*).
make_keys() {
    cat >ca.cnf <<'EOF'
[ca]
default_ca = test
[test]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
[root]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[codesign]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
[server]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
[tsa]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
[req]
distinguished_name = dn
prompt = no
[dn]
EOF
    : >index.txt
    echo 01 >serial
    printf 'throwaway pass\n' >passphrase
    local ca name
    # Both CAs are valid from long ago, so that only the expired
    # certificate itself is out of date.
    for ca in ca other-ca; do
        openssl req -new -newkey rsa:2048 -nodes -keyout $ca.key -subj "/CN=$ca" \
            -config ca.cnf -out $ca.csr 2>/dev/null || return
        openssl ca -batch -config ca.cnf -selfsign -keyfile $ca.key -in $ca.csr \
            -extensions root -startdate 20200101000000Z -enddate "$(days_from_now 30)" \
            -notext -out $ca.pem 2>/dev/null || return
    done
    issue codesign codesign 20200101000000Z "$(days_from_now 30)" -passout file:passphrase &&
        issue server server 20200101000000Z "$(days_from_now 30)" -noenc &&
        issue expired codesign 20200101000000Z 20200201000000Z -noenc &&
        issue tsa tsa 20200101000000Z "$(days_from_now 30)" -noenc || return
    openssl req -x509 -newkey rsa:2048 -noenc -keyout self.key -out self.pem -days 30 \
        -subj "/CN=self-signed" -addext extendedKeyUsage=codeSigning 2>/dev/null || return
    gpg_key gpg --passphrase-file passphrase && gpg_key other-gpg --passphrase ''
}

# The keys of make_keys in the new folder $1: a copy of those made once for
# the suites of this run (HELLO_KEYS: the keys fixture), or made there.
keys_in() {
    mkdir "$1" || return
    if [ -n "${HELLO_KEYS:-}" ]; then
        cp -a "$HELLO_KEYS/." "$1/"
    else
        (cd "$1" && make_keys)
    fi
}

# gpg_key NAME PASSPHRASE-OPTION...: NAME-secret.asc and NAME-public.asc.
gpg_key() {
    local name=$1 log
    shift
    log=$(mktemp) || return
    # The keyring in the temporary folder, not beside the keys: the agent's
    # sockets go in it, and a socket's path has room for some 100 bytes.
    (
        GNUPGHOME=$(mktemp -d) || exit
        export GNUPGHOME
        trap 'gpgconf --kill all; gpgconf --remove-socketdir; rm -rf "$GNUPGHOME"' EXIT
        # Protected by the fewest rounds the agent takes, not by its
        # calibration, which costs a second of processor time a key.
        echo 's2k-count 65536' >"$GNUPGHOME/gpg-agent.conf" &&
            gpg --batch --quiet --pinentry-mode loopback "$@" \
                --quick-gen-key "$name <$name@example.org>" rsa2048 sign 1d &&
            gpg --batch --pinentry-mode loopback "$@" --armor \
                --export-secret-keys >"$name-secret.asc" &&
            gpg --batch --armor --export >"$name-public.asc"
    ) 2>"$log" || { cat "$log" >&2; rm -f "$log"; return 1; }
    rm -f "$log"
}

# What must never show, one a line: the passphrase and lines from inside
# each private key, of the keys make_keys made in the folder $1.
key_secrets() {
    cat "$1/passphrase"
    sed -n 5p "$1/codesign.key"
    sed -n 6p "$1/gpg-secret.asc"
    openssl pkey -in "$1/codesign.key" -passin "file:$1/passphrase" | sed -n 5p
}

# issue NAME EXTENSIONS START END KEY-OPTION...: a certificate from ca.pem.
issue() {
    local name=$1 ext=$2 start=$3 end=$4
    shift 4
    openssl req -new -newkey rsa:2048 "$@" -keyout "$name.key" -subj "/CN=$name" \
        -config ca.cnf -out "$name.csr" 2>/dev/null &&
        openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in "$name.csr" \
            -extensions "$ext" -startdate "$start" -enddate "$end" -notext \
            -out "$name.pem" 2>/dev/null
}

# Starts a timestamp authority (openssl ts) on a free loopback port, with
# the tsa.* keys of make_keys in folder $1; sets tsa_url and tsa_pid. As
# $2 says, it may instead take requests and never answer ("silent"), or
# only after the first ("first"), or answer with HTTP 404 ("404"; "once":
# after the first) or with no timestamp ("junk"); it counts the requests in
# $1/tsa.requests.
start_tsa() {
    local dir=$1 mode=${2:-good}
    cat >"$dir/tsa.cnf" <<EOF
[tsa]
default_tsa = tsa_config
[tsa_config]
serial = $dir/tsa.serial
signer_cert = $dir/tsa.pem
certs = $dir/ca.pem
signer_key = $dir/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
EOF
    echo 01 >"$dir/tsa.serial"
    rm -f "$dir/tsa.port"
    # Not on bats's own descriptors, which it waits on.
    rm -f "$dir/tsa.requests"
    /usr/bin/python3 - "$dir" "$mode" >/dev/null 2>&1 3>&- <<'PY' &
import http.server, os, subprocess, sys, time

folder, mode = sys.argv[1:]
requests = 0


class Authority(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        global requests
        requests += 1
        with open(f"{folder}/tsa.requests", "w") as count:
            count.write(f"{requests}\n")
        query = self.rfile.read(int(self.headers["Content-Length"]))
        if mode == "silent" or (mode == "first" and requests > 1):
            time.sleep(3600)
        if mode == "404" or (mode == "once" and requests > 1):
            self.send_error(404)
            return
        if mode == "junk":
            self.send_response(200)
            self.send_header("Content-Length", "4")
            self.end_headers()
            self.wfile.write(b"junk")
            return
        reply = subprocess.run(
            ["openssl", "ts", "-reply", "-config", f"{folder}/tsa.cnf",
             "-queryfile", "/dev/stdin", "-out", "/dev/stdout"],
            input=query, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            check=True).stdout
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Authority)
with open(f"{folder}/tsa.port.new", "w") as port:
    port.write(str(server.server_address[1]))
os.rename(f"{folder}/tsa.port.new", f"{folder}/tsa.port")
server.serve_forever()
PY
    tsa_pid=$!
    wait_for test -s "$dir/tsa.port" || fail "the timestamp authority never started"
    # shellcheck disable=SC2034 # for the suites
    tsa_url=http://127.0.0.1:$(cat "$dir/tsa.port")/
}

stop_tsa() {
    [ -z "${tsa_pid:-}" ] || { kill "$tsa_pid" && wait "$tsa_pid" 2>/dev/null; } || true
}

# The build folders a run left in /var/tmp (not those of runs still going,
# which hold them locked; looked at twice, a second apart: a build locks
# its folder a moment after making it).
left_in_var_tmp() {
    local folder unheld=()
    for folder in /var/tmp/hello-build.*; do
        ! not_held "$folder" || unheld+=("$folder")
    done
    [ "${#unheld[@]}" -eq 0 ] || sleep 1
    for folder in "${unheld[@]}"; do
        ! not_held "$folder" || echo "$folder"
    done
}

# Whether the folder $1 is there and no build holds it. Opened, not named
# to flock, which would make a file where the folder has just gone.
not_held() {
    local fd status=0
    { exec {fd}<"$1"; } 2>/dev/null || return 1
    flock -n "$fd" || status=$?
    exec {fd}<&-
    return "$status"
}
