#!/usr/bin/python3
"""Every benchmark against its peer, as one table.

    bench/run.py [BUILD_DIR] [--only WORD...] [--quick]

For each item: our figure, the peer's figure from the same run, the ratio
ours/peer (lower is better: rates are shown as time per operation), and the
peak memory of both where it matters. Whole processes are timed with
hyperfine in alternating rounds (ours first, then the peer first) and the
median of all runs is taken; in-process figures come from Google Benchmark.
The window items run under their own Xvfb. The table is also written as
JSON to BUILD_DIR/bench/ (latest.json and one file per commit), so runs can
be compared across commits.
"""
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROUNDS = 4  # alternating hyperfine rounds per item, so that load from elsewhere hits both sides


def die(message):
    print(f"bench: {message}", file=sys.stderr)
    sys.exit(2)


class Bench:
    def __init__(self, build, work, quick):
        self.build = os.path.abspath(build)
        self.work = work
        self.quick = quick
        self.rows = []
        self.tess = os.path.join(self.build, "tess")
        # Every item may use the passphrase and the small plaintext.
        with open(self.path("pass"), "w") as f:
            f.write("Bench Pass 1")
        with open(self.path("plain"), "w") as f:
            f.write("x" * 1024)

    def path(self, name):
        return os.path.join(self.work, name)

    # ---- measuring ---------------------------------------------------------

    def hyperfine(self, commands, runs, prepare=None, shell=True):
        """Median seconds of each command, over alternating rounds."""
        runs = max(3, runs // 3) if self.quick else runs
        times = {name: [] for name, _ in commands}
        for round_index in range(ROUNDS):
            ordered = commands if round_index % 2 == 0 else list(reversed(commands))
            out = self.path("hyperfine.json")
            args = ["hyperfine", "--style", "none", "--warmup", "1", "--runs", str(max(1, runs // ROUNDS)),
                    "--export-json", out]
            if not shell:
                args.append("-N")
            if prepare:
                args += ["--prepare", prepare]
            for name, command in ordered:
                args += ["--command-name", name, command]
            done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if done.returncode != 0:
                die(f"hyperfine failed: {done.stderr.strip()}")
            with open(out) as f:
                for result in json.load(f)["results"]:
                    times[result["command"]] += result["times"]
        return {name: statistics.median(t) for name, t in times.items()}

    def peak_kib(self, argv, stdin_path=None):
        """Peak resident memory of one run of argv, in KiB. GNU time measures
        it: a child forked from this Python would count Python's own pages."""
        stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
        try:
            result = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], stdin=stdin, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, text=True)
        finally:
            if stdin_path:
                stdin.close()
        if result.returncode != 0:
            die(f"{argv[0]} failed: {result.stderr.strip()}")
        return int(result.stderr.split()[-1])

    def gbench(self, program, pattern, extra=()):
        """Google Benchmark results matching pattern: name -> real time in seconds."""
        out = subprocess.run([os.path.join(self.build, program), f"--benchmark_filter={pattern}",
                              "--benchmark_format=json", *extra], check=True, capture_output=True, text=True).stdout
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
        results = {}
        for b in json.loads(out)["benchmarks"]:
            if b.get("error_occurred"):
                die(f"{b['name']}: {b.get('error_message')}")
            results[b["name"]] = b["real_time"] * scale[b["time_unit"]]
        return results

    def row(self, group, item, unit, ours, peer=None, peer_name="", ours_kib=None, peer_kib=None, goal="",
            note=""):
        row = {"group": group, "item": item, "unit": unit, "ours": ours, "peer": peer, "peer_name": peer_name,
               "ratio": (ours / peer) if peer else None, "ours_peak_mib": mib(ours_kib),
               "peer_peak_mib": mib(peer_kib), "goal": goal, "note": note}
        self.rows.append(row)
        print_row(row)

    def file_of(self, name, mib_count):
        """A file of random bytes, mib_count MiB long."""
        path = self.path(name)
        with open(path, "wb") as f:
            for _ in range(mib_count):
                f.write(os.urandom(1 << 20))
        return path

    # ---- the items ----------------------------------------------------------

    def argon2(self):
        pw = self.path("pass")
        plain = self.path("plain")
        envelope = self.path("envelope")
        with open(plain, "rb") as i, open(envelope, "wb") as o:
            subprocess.run([self.tess, "encrypt", "--passphrase-file", pw], stdin=i, stdout=o, check=True)
        q = shlex.quote
        peer = f"argon2 bench-salt-0123456789abcdefghijk -id -t 3 -k 65536 -p 4 -l 32 -r <{q(pw)}"
        peer_kib = self.peak_kib(["argon2", "bench-salt-0123456789abcdefghijk", "-id", "-t", "3", "-k", "65536", "-p",
                                  "4", "-l", "32", "-r"], pw)
        t = self.hyperfine([("seal", f"{q(self.tess)} encrypt --passphrase-file {q(pw)} <{q(plain)}"),
                            ("open", f"{q(self.tess)} decrypt --passphrase-file {q(pw)} <{q(envelope)}"),
                            ("argon2", peer)], runs=10)
        goal = "≤ 0.40"
        self.row("Argon2id 64 MiB t3 p4", "tess encrypt (1 KiB)", "ms", t["seal"] * 1e3, t["argon2"] * 1e3,
                 "argon2 tool, same cost", self.peak_kib([self.tess, "encrypt", "--passphrase-file", pw], plain),
                 peer_kib, goal)
        self.row("Argon2id 64 MiB t3 p4", "tess decrypt (1 KiB)", "ms", t["open"] * 1e3, t["argon2"] * 1e3,
                 "argon2 tool, same cost", None, None, goal)
        inproc = self.gbench("bench_envelope", "BM_SealEnvelope/1", ["--benchmark_min_time=1"])
        self.row("Argon2id 64 MiB t3 p4", "seal_envelope in process", "ms", inproc["BM_SealEnvelope/1/real_time"] * 1e3,
                 t["argon2"] * 1e3, "argon2 tool, same cost", None, None, goal)
        t = self.hyperfine([("ours", f"{q(self.tess)} password hash --algo argon2id --password-file {q(pw)}"),
                            ("argon2", peer.replace(" -r ", " -e "))], runs=10)
        self.row("Argon2id 64 MiB t3 p4", "tess password hash --algo argon2id", "ms", t["ours"] * 1e3,
                 t["argon2"] * 1e3, "argon2 tool -e", None, None, goal)

    def bcrypt(self):
        pw = self.path("pass")
        q = shlex.quote
        peer = ("/usr/bin/python3 -c 'import bcrypt; "
                "bcrypt.hashpw(b\"Bench Pass 1\", bcrypt.gensalt(12))'")
        t = self.hyperfine([("ours", f"{q(self.tess)} password hash --cost 12 --password-file {q(pw)}"),
                            ("peer", peer)], runs=6)
        self.row("Passwords", "bcrypt cost 12 (tess password hash)", "ms", t["ours"] * 1e3, t["peer"] * 1e3,
                 "python3-bcrypt", goal="≤ 1.05")

    def large_text(self):
        size = 20 if self.quick else 100
        big = self.file_of("large", size)
        pw = self.path("pass")
        sealed = self.path("large.sealed")
        with open(big, "rb") as i, open(sealed, "wb") as o:
            subprocess.run([self.tess, "encrypt", "--passphrase-file", pw], stdin=i, stdout=o, check=True)
        baseline = self.peak_kib([self.tess, "encrypt", "--passphrase-file", pw], self.path("plain"))
        for verb, source in (("encrypt", big), ("decrypt", sealed)):
            start = time.monotonic()
            kib = self.peak_kib([self.tess, verb, "--passphrase-file", pw], source)
            seconds = time.monotonic() - start
            held = (kib - baseline) / (os.path.getsize(source) / 1024)
            self.row("Large text", f"tess {verb} {size} MiB", "s", seconds, None, "", kib, None,
                     note=f"holds {held:.2f}× its input beyond a 1 KiB run")
        os.unlink(big)
        os.unlink(sealed)

    def sha256_file(self):
        size = 128 if self.quick else 1024
        big = self.file_of("hashed", size)
        small = self.file_of("hashed-small", 16)
        q = shlex.quote
        t = self.hyperfine([("ours", f"{q(self.tess)} fingerprint {q(big)}"),
                            ("openssl", f"openssl dgst -sha256 {q(big)}"),
                            ("sha256sum", f"sha256sum {q(big)}")], runs=6, shell=False)
        ours_kib = self.peak_kib([self.tess, "fingerprint", big])
        small_kib = self.peak_kib([self.tess, "fingerprint", small])
        self.row("Files", f"SHA-256 of a {size} MiB file (tess fingerprint)", "ms", t["ours"] * 1e3,
                 t["openssl"] * 1e3, "openssl dgst -sha256", ours_kib, self.peak_kib(["openssl", "dgst", "-sha256", big]),
                 "≥ 0.9× speed (≤ 1.11)",
                 f"16 MiB file: {small_kib / 1024:.1f} MiB peak; sha256sum {t['sha256sum'] * 1e3:.0f} ms")
        os.unlink(big)
        os.unlink(small)

    def checksums(self):
        """Checksum lists over four large files, against the coreutils' -c."""
        size = 128 if self.quick else 1024
        names = [f"part{i}.bin" for i in range(4)]
        for name in names:
            self.file_of(name, size)
        q = shlex.quote
        lists = (("SHA256SUMS", "sha256sum", "SHA-256", "≤ 0.60"), ("SHA512SUMS", "sha512sum", "SHA-512", "≤ 1.0"),
                 ("B2SUMS", "b2sum", "BLAKE2b-512", "≤ 1.0"),
                 # b2sum -l: BLAKE2b at another length, through libb2 rather than OpenSSL.
                 ("b2sums-256.txt", "b2sum -l 256", "BLAKE2b-256", "≤ 1.0"))
        for list_name, make, label, goal in lists:
            tool = make.split()[0]
            with open(self.path(list_name), "w") as f:
                subprocess.run([*make.split(), *names], cwd=self.work, stdout=f, check=True)
            # The coreutils read a list's names from the current folder, we from the list's: run both there.
            here = f"cd {q(self.work)} && "
            t = self.hyperfine([("ours", f"{here}{q(self.tess)} checksum -c {list_name}"),
                                ("peer", f"{here}{tool} -c {list_name}")], runs=4)
            ours_kib = self.peak_kib([self.tess, "checksum", "-c", self.path(list_name)])
            peer_kib = self.peak_kib(["sh", "-c", f"{here}exec {tool} -c {list_name}"])
            self.row("Checksum lists", f"{label}, 4 × {size} MiB (tess checksum -c)", "ms", t["ours"] * 1e3,
                     t["peer"] * 1e3, f"{tool} -c", ours_kib, peer_kib, goal,
                     "peak memory goal < 16 MiB" if list_name == "SHA256SUMS" else "")
        for name in names:
            os.unlink(self.path(name))

    def wipe(self):
        size = 64 if self.quick else 256
        source = self.file_of("wipe-source", size)
        victim = self.path("victim")
        q = shlex.quote
        t = self.hyperfine([("ours", f"{q(self.tess)} wipe --yes {q(victim)}"),
                            ("shred", f"shred -n 3 -u {q(victim)}")], runs=4, shell=False,
                           prepare=f"cp {q(source)} {q(victim)}")
        self.row("Files", f"secure wipe of {size} MiB (tess wipe)", "ms", t["ours"] * 1e3, t["shred"] * 1e3,
                 "shred -n 3 -u", goal="≤ 1.0")
        os.unlink(source)

    def hmac(self):
        key = self.path("key")
        with open(key, "w") as f:
            f.write("bench-key")
        q = shlex.quote
        for label, size in (("1 MiB", 1 << 20), ("64 B", 64)):
            message = self.path(f"message-{size}")
            with open(message, "wb") as f:
                f.write(os.urandom(size))
            t = self.hyperfine([
                ("ours", f"{q(self.tess)} hmac --key-file {q(key)} <{q(message)}"),
                # Both read standard input: the same shell redirection, the same reads.
                ("openssl", f"openssl mac -digest SHA256 -macopt key:bench-key -in /dev/stdin HMAC <{q(message)}"),
            ], runs=40)
            self.row("HMAC-SHA-256", f"{label} message (tess hmac)", "ms", t["ours"] * 1e3, t["openssl"] * 1e3,
                     "openssl mac", goal="≥ 0.9× speed (≤ 1.11)")
        # Standard input is read in chunks: the peak stays that of a small message.
        size = 64 if self.quick else 300
        big = self.file_of("message-large", size)
        ours_kib = self.peak_kib([self.tess, "hmac", "--key-file", key], big)
        small_kib = self.peak_kib([self.tess, "hmac", "--key-file", key], self.path("message-64"))
        peer_kib = self.peak_kib(["openssl", "mac", "-digest", "SHA256", "-macopt", "key:bench-key", "-in",
                                  "/dev/stdin", "HMAC"], big)
        t = self.hyperfine([
            ("ours", f"{q(self.tess)} hmac --key-file {q(key)} <{q(big)}"),
            ("openssl", f"openssl mac -digest SHA256 -macopt key:bench-key -in /dev/stdin HMAC <{q(big)}"),
        ], runs=4)
        self.row("HMAC-SHA-256", f"{size} MiB message on standard input (tess hmac)", "ms", t["ours"] * 1e3,
                 t["openssl"] * 1e3, "openssl mac", ours_kib, peer_kib, "flat peak memory",
                 f"64 B message: {small_kib / 1024:.1f} MiB peak")
        os.unlink(big)

    def startup(self):
        t = self.hyperfine([("ours", f"{self.tess} --version"), ("openssl", "openssl version")], runs=60,
                           shell=False)
        self.row("Start-up", "tess --version", "ms", t["ours"] * 1e3, t["openssl"] * 1e3, "openssl version",
                 self.peak_kib([self.tess, "--version"]), self.peak_kib(["openssl", "version"]), "≤ 1.5")

    def rsa(self):
        for bits, runs in ((2048, 40), (4096, 12)):
            t = self.hyperfine([("ours", f"{self.tess} keygen rsa --bits {bits}"),
                                ("openssl", f"openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:{bits}")],
                               runs=runs, shell=False)
            self.row("Keys", f"RSA-{bits} generation (tess keygen), median of {runs}", "ms", t["ours"] * 1e3,
                     t["openssl"] * 1e3, "openssl genpkey", goal="on par",
                     note="prime search is random: wide spread")

    def ed25519(self):
        # Alternating rounds of ours and openssl speed; medians of each figure.
        figures, peer_sign, peer_verify = {}, [], []
        for _ in range(ROUNDS):
            for name, seconds in self.gbench("bench_keys", "Ed25519", ["--benchmark_min_time=0.3"]).items():
                figures.setdefault(name, []).append(seconds)
            speed = subprocess.run(["openssl", "speed", "-seconds", "1", "ed25519"], check=True,
                                   capture_output=True, text=True).stdout
            # "EdDSA (Ed25519)  0.0000s  0.0001s  37483.0  11042.7": times, then operations per second
            match = re.search(r"EdDSA \(Ed25519\)\s+\S+s\s+\S+s\s+([0-9.]+)\s+([0-9.]+)", speed)
            if not match:
                die("could not read the Ed25519 line of openssl speed")
            peer_sign.append(1 / float(match.group(1)))
            peer_verify.append(1 / float(match.group(2)))
        ours = {name: statistics.median(v) for name, v in figures.items()}
        peer_sign, peer_verify = statistics.median(peer_sign), statistics.median(peer_verify)
        parse_private = ours["BM_Ed25519ParsePrivate"] * 1e6
        parse_public = ours["BM_Ed25519ParsePublic"] * 1e6
        self.row("Keys", "Ed25519 sign, PEM key parsed per call (the page, tess sign)", "µs/op",
                 ours["BM_Ed25519Sign"] * 1e6, peer_sign * 1e6, "openssl speed (key parsed once)",
                 note=f"{1 / ours['BM_Ed25519Sign']:.0f}/s; the parse costs {parse_private:.1f} µs: "
                      "it derives the public point to check the key")
        self.row("Keys", "Ed25519 sign, key parsed once", "µs/op", ours["BM_Ed25519SignParsedKey"] * 1e6,
                 peer_sign * 1e6, "openssl speed (key parsed once)", goal="on par")
        self.row("Keys", "Ed25519 verify, PEM key parsed per call", "µs/op", ours["BM_Ed25519Verify"] * 1e6,
                 peer_verify * 1e6, "openssl speed (key parsed once)", goal="on par",
                 note=f"{1 / ours['BM_Ed25519Verify']:.0f}/s; the parse costs {parse_public:.1f} µs")

    def estimate(self):
        # The attacker's estimate of 256 characters (the most it estimates),
        # beside python3-zxcvbn timing itself on the same texts.
        ours = self.gbench("bench_estimate", "BM_Estimate256", ["--benchmark_min_time=0.3"])
        shapes = {0: "words, digits and symbols", 1: "one letter repeated", 2: "random printable",
                  3: "\"12\" repeated (worst case)"}
        script = (
            "import sys, timeit, zxcvbn\n"
            "def text(shape):\n"
            "    if shape == 0:\n"
            "        parts = ['correct', 'Horse', '2024', 'battery!', 'staple', 'P@ssw0rd', 'qwerty', '1987-06-21']\n"
            "        t = ''\n"
            "        i = 0\n"
            "        while len(t) < 256:\n"
            "            t += parts[i % 8]\n"
            "            i += 1\n"
            "        return t[:256]\n"
            "    if shape == 1: return 'a' * 256\n"
            "    if shape == 3: return '12' * 128\n"
            "    state, t = 12345, ''\n"
            "    while len(t) < 256:\n"
            "        state = (state * 1103515245 + 12345) % 2**32\n"
            "        t += chr(33 + (state >> 16) % 94)\n"
            "    return t\n"
            "t = text(int(sys.argv[1]))\n"
            "slow = sys.argv[1] in ('2', '3')  # seconds a run: once is enough\n"
            "n = 1 if slow else 3\n"
            "print(min(timeit.repeat(lambda: zxcvbn.zxcvbn(t), number=n, repeat=1 if slow else 3)) / n)\n")
        for shape, name in shapes.items():
            seconds = next(v for k, v in ours.items() if k.split("/")[1] == str(shape))
            peer = subprocess.run(["/usr/bin/python3", "-c", script, str(shape)], check=True, capture_output=True,
                                  text=True).stdout
            self.row("Tools", f"Estimate of 256 characters, {name}", "ms", seconds * 1e3, float(peer) * 1e3,
                     "python3-zxcvbn", goal="" if shape == 3 else "< 5 ms",
                     note="both estimators try every digit pair as a day or month; the window estimates on a "
                          "worker, so no frame waits" if shape == 3 else "")

    def ssh(self):
        """SSH keys and signatures against ssh-keygen, one hyperfine run per pair."""
        if not shutil.which("ssh-keygen"):
            die("ssh-keygen is not installed")
        q = shlex.quote
        pw = self.path("pass")
        key, theirs = self.path("ssh-ours"), self.path("ssh-theirs")
        # Key generation with a passphrase: bcrypt-pbkdf with 16 rounds dominates both sides.
        t = self.hyperfine([("ours", f"rm -f {q(key)} {q(key)}.pub; {q(self.tess)} ssh keygen --private {q(key)} "
                                     f"--passphrase-file {q(pw)} --comment bench"),
                            ("ssh-keygen", f"rm -f {q(theirs)} {q(theirs)}.pub; ssh-keygen -q -t ed25519 -a 16 "
                                           f"-N \"$(head -n1 {q(pw)})\" -C bench -f {q(theirs)}")], runs=20)
        self.row("SSH", "Ed25519 keygen with passphrase (bcrypt-pbkdf 16 rounds)", "ms", t["ours"] * 1e3,
                 t["ssh-keygen"] * 1e3, "ssh-keygen -a 16", goal="≤ 1.0")
        size = 128 if self.quick else 1024
        big = self.file_of("ssh-signed", size)
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", self.path("ssh-plain")], check=True)
        plain = self.path("ssh-plain")
        with open(big + ".sig", "w") as o:
            subprocess.run([self.tess, "ssh", "sign", "--key", plain, big], stdout=o, check=True)
        with open(self.path("allowed"), "w") as o, open(plain + ".pub") as i:
            o.write("bench@example.com " + i.read())
        t = self.hyperfine([("sign", f"{q(self.tess)} ssh sign --key {q(plain)} {q(big)} >/dev/null"),
                            ("ssh-sign", f"ssh-keygen -Y sign -f {q(plain)} -n file <{q(big)} >/dev/null"),
                            ("verify", f"{q(self.tess)} ssh verify --allowed-signers {q(self.path('allowed'))} "
                                       f"--identity bench@example.com --namespace file --signature {q(big)}.sig "
                                       f"{q(big)} >/dev/null"),
                            ("ssh-verify", f"ssh-keygen -Y verify -f {q(self.path('allowed'))} -I bench@example.com "
                                           f"-n file -s {q(big)}.sig <{q(big)} >/dev/null")], runs=8)
        self.row("SSH", f"Ed25519 SSH signature of a {size} MiB file (tess ssh sign)", "ms", t["sign"] * 1e3,
                 t["ssh-sign"] * 1e3, "ssh-keygen -Y sign", goal="≤ 1.0")
        self.row("SSH", f"its check against allowed_signers (tess ssh verify)", "ms", t["verify"] * 1e3,
                 t["ssh-verify"] * 1e3, "ssh-keygen -Y verify", goal="≤ 1.0")
        os.unlink(big)

    def age(self):
        """The age format against its reference tool, on the same files."""
        size = 128 if self.quick else 1024
        big = self.file_of("age-plain", size)
        q = shlex.quote
        key = self.path("age.key")
        subprocess.run(["age-keygen", "-o", key], check=True, stderr=subprocess.DEVNULL)
        recipient = subprocess.run(["age-keygen", "-y", key], check=True, capture_output=True,
                                   text=True).stdout.strip()
        sealed = self.path("age-sealed")
        subprocess.run(["age", "-r", recipient, "-o", sealed, big], check=True)
        t = self.hyperfine([("ours", f"{q(self.tess)} age encrypt -r {recipient} {q(big)} >/dev/null"),
                            ("age", f"age -r {recipient} {q(big)} >/dev/null")], runs=6)
        self.row("age", f"encrypt {size} MiB to X25519 (tess age encrypt)", "ms", t["ours"] * 1e3, t["age"] * 1e3,
                 "age -r", self.peak_kib([self.tess, "age", "encrypt", "-r", recipient, big]),
                 self.peak_kib(["age", "-r", recipient, big]), "≤ 0.6, peak < 32 MiB")
        t = self.hyperfine([("ours", f"{q(self.tess)} age decrypt -i {q(key)} {q(sealed)} >/dev/null"),
                            ("age", f"age -d -i {q(key)} {q(sealed)} >/dev/null")], runs=6)
        self.row("age", f"decrypt {size} MiB from X25519 (tess age decrypt)", "ms", t["ours"] * 1e3,
                 t["age"] * 1e3, "age -d", self.peak_kib([self.tess, "age", "decrypt", "-i", key, sealed]),
                 self.peak_kib(["age", "-d", "-i", key, sealed]), "≤ 0.6, peak < 32 MiB")
        # Into a file: ours is synced before it takes its name, age's is not.
        out = self.path("age-out")
        t = self.hyperfine([("ours", f"{q(self.tess)} age decrypt -i {q(key)} -o {q(out)} --force {q(sealed)} 2>/dev/null"),
                            ("age", f"age -d -i {q(key)} -o {q(out)} {q(sealed)}")], runs=6, prepare=f"rm -f {q(out)}")
        self.row("age", f"decrypt {size} MiB into a file (-o)", "ms", t["ours"] * 1e3, t["age"] * 1e3, "age -d -o",
                 note="ours syncs the file to the disk before it takes its name; age does not")
        # age reads a passphrase from the terminal only: both get one from a pseudo-terminal.
        typist = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "type_at_terminal.py")
        small = self.path("plain")
        t = self.hyperfine([
            ("ours", f"python3 {q(typist)} x {q(self.tess)} age encrypt --passphrase-file {q(self.path('pass'))} "
                     f"-o {q(out)} --force {q(small)}"),
            ("age", f"python3 {q(typist)} {q('Bench Pass 1')} /usr/bin/age -p -o {q(out)} {q(small)}")],
            runs=8, prepare=f"rm -f {q(out)}")
        self.row("age", "passphrase, scrypt N=2^18 (tess age encrypt --passphrase-file)", "ms", t["ours"] * 1e3,
                 t["age"] * 1e3, "age -p", goal="≤ 1.1")
        for name in (big, sealed, out):
            if os.path.exists(name):
                os.unlink(name)

    def accessibility(self):
        """The window's idle and per-keystroke cost with a screen reader's
        registry on the bus, beside the same without one."""
        if not os.access(os.path.join(self.build, "tessara"), os.X_OK):
            print("(no window in this build: its items are skipped)")
            return
        span = 3 if self.quick else 10
        typed = 20 if self.quick else 40
        rounds = 2 if self.quick else 3
        with Display() as display:
            runs = {False: [], True: []}
            # Alternating, so that load from elsewhere (the software renderer
            # is most of the cost) hits both sides alike.
            for registry in [False, True] * rounds:
                bus = AccessibilityBus(display) if registry else None
                if bus:
                    bus.__enter__()
                saved = display.env
                if bus:
                    display.env = bus.env
                try:
                    app = display.launch(os.path.join(self.build, "tessara"))
                    time.sleep(2)
                    (idle,) = display.cpu_percent([app], span)
                    display.click(app, 41, 120)  # the Encrypt page
                    ms = display.cpu_per_typed_character(app, 0, typed, self.path("paste"))
                    app.stop()
                finally:
                    display.env = saved
                    if bus:
                        bus.__exit__()
                runs[registry].append((idle, ms))
            figures = {k: tuple(statistics.median(r[i] for r in v) for i in (0, 1)) for k, v in runs.items()}
            self.row("Accessibility", f"CPU while idle, registry on the bus ({span} s)", "% core", figures[True][0],
                     figures[False][0], "no bus", goal="0.0", note="the bridge wakes the loop only for the bus")
            self.row("Accessibility", f"CPU per typed character, registry on the bus, median of {rounds}", "ms", figures[True][1],
                     figures[False][1], "no bus", goal="≤ 1.05 × no bus",
                     note="the tree read, kept in step and its events sent")
        frames = self.gbench("bench_frames", "busiest_page", ["--benchmark_min_time=0.2"])
        if frames:
            plain, read = frames.get("busiest_page/plain"), frames.get("busiest_page/tree_read")
            self.row("Accessibility", "frame time, TOTP page and 50 log lines, tree read", "ms", read * 1e3,
                     plain * 1e3, "tree not read", goal="≤ 1.05 × not read", note="headless: update and render")

    def window(self):
        if not os.access(os.path.join(self.build, "tessara"), os.X_OK):
            print("(no window in this build: its items are skipped)")
            return
        with Display() as display:
            runs = 3 if self.quick else 7
            ours, empty = [], []
            for _ in range(runs):
                ours.append(display.start_once(os.path.join(self.build, "tessara")))
                empty.append(display.start_once(os.path.join(self.build, "empty_window")))
            o_ms, e_ms = (statistics.median(r[0] for r in runs_) for runs_ in (ours, empty))
            o_kib, e_kib = (statistics.median(r[1] for r in runs_) for runs_ in (ours, empty))
            self.row("Window", f"exec to first frame, median of {runs}", "ms", o_ms, e_ms,
                     "empty GLFW window", goal="≤ empty + 150 ms", note=f"difference {o_ms - e_ms:+.0f} ms")
            self.row("Window", "resident memory after the first frame", "MiB", o_kib / 1024, e_kib / 1024,
                     "empty GLFW window", goal="≤ empty + 35 MiB", note=f"difference {(o_kib - e_kib) / 1024:+.1f} MiB")
            span = 3 if self.quick else 10
            app = display.launch(os.path.join(self.build, "tessara"))
            empty_app = display.launch(os.path.join(self.build, "empty_window"))
            time.sleep(1)
            idle, idle_empty = display.cpu_percent([app, empty_app], span)
            self.row("Window", f"CPU while idle ({span} s)", "% core", idle, idle_empty, "empty GLFW window")
            empty_app.stop()  # it lies over ours: clicks must reach ours
            display.click(app, 41, 360)  # the TOTP page
            display.click(app, 400, 122)
            display.xdotool("type", "JBSWY3DPEHPK3PXP")
            display.xdotool("key", "ctrl+Return")
            display.xdotool("mousemove", "--window", app.window, "880", "700")
            time.sleep(1)
            (counting,) = display.cpu_percent([app], span)
            self.row("Window", "CPU while the TOTP countdown runs", "% core", counting, None, "",
                     note="one frame a second")
            display.click(app, 41, 120)  # the Encrypt page
            typed = 20 if self.quick else 40
            for size in (0, 100_000):
                ms = display.cpu_per_typed_character(app, size, typed, self.path("paste"))
                self.row("Window", f"CPU per typed character, {size // 1000} KB in the field", "ms", ms, None, "")
            app.stop()
        frames = self.gbench("bench_frames", "frame/Encrypt/Input/(lines|one_line)",
                             ["--benchmark_min_time=0.2"])
        for name, seconds in sorted(frames.items()):
            self.row("Window", f"frame time, 100 KB: {name.removeprefix('frame/')}", "ms", seconds * 1e3, None, "",
                     note="headless: update and render, no OpenGL")
        limits = self.gbench("bench_frames", "at_limit|paste_100MB", ["--benchmark_min_time=0.2"])
        for name, seconds in sorted(limits.items()):
            what = ("Encrypt input holding the 1 MiB a paste may bring, " + name.removeprefix("at_limit/")
                    if name.startswith("at_limit") else "two frames of Ctrl+V with 100 MB on the clipboard (refused)")
            self.row("Window", f"frame time: {what}", "ms", seconds * 1e3, None, "",
                     note="headless: update and render, no OpenGL")


class AccessibilityBus:
    """A session bus of our own with the accessibility bus and its registry
    on it, as a desktop with a screen reader has them."""

    def __init__(self, display):
        self.display = display

    def __enter__(self):
        for tool in ("dbus-daemon", "/usr/libexec/at-spi-bus-launcher"):
            if not shutil.which(tool) and not os.access(tool, os.X_OK):
                die(f"{tool} is not installed")
        read_end, write_end = os.pipe()
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--print-address={write_end}"],
                                       pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            address = f.readline().strip()
        self.env = dict(self.display.env, DBUS_SESSION_BUS_ADDRESS=address)
        self.launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=self.env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            got = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                                  "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True,
                                 text=True)
            if got.returncode == 0:
                a11y = got.stdout.strip()
                break
            time.sleep(0.1)
        else:
            die("the accessibility bus did not start")
        # The registry starts on its first call.
        subprocess.run(["dbus-send", f"--bus={a11y}", "--print-reply", "--dest=org.a11y.atspi.Registry",
                        "/org/a11y/atspi/accessible/root", "org.freedesktop.DBus.Peer.Ping"], env=self.env,
                       capture_output=True)
        return self

    def __exit__(self, *_):
        for proc in (self.launcher, self.daemon):
            proc.terminate()
            proc.wait()


def mib(kib):
    return None if kib is None else kib / 1024


def print_row(row):
    def fmt(v):
        if v is None:
            return "—"
        return f"{v:.0f}" if abs(v) >= 100 else f"{v:.3g}"
    ratio = "—" if row["ratio"] is None else f"{row['ratio']:.2f}"
    memory = ""
    if row["ours_peak_mib"] is not None:
        memory = f"{row['ours_peak_mib']:.1f}"
        if row["peer_peak_mib"] is not None:
            memory += f" / {row['peer_peak_mib']:.1f}"
    peer = f"{fmt(row['peer'])} {row['peer_name']}" if row["peer"] is not None else "—"
    print(f"| {row['group']} — {row['item']} | {fmt(row['ours'])} {row['unit']} | {peer} | {ratio} "
          f"| {memory} | {row['goal']} | {row['note']} |", flush=True)


class Display:
    """An Xvfb of our own, and the windows started on it."""

    def __enter__(self):
        for tool in ("Xvfb", "xdotool", "xclip"):
            if not shutil.which(tool):
                die(f"{tool} is not installed")
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x900x24",
                                      "-nolisten", "tcp"], pass_fds=[write_end], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            die("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=f":{number}")
        return self

    def __exit__(self, *_):
        self.xvfb.terminate()
        self.xvfb.wait()

    def start_once(self, program):
        """Milliseconds from exec to the first frame shown, and KiB resident then."""
        log = tempfile.TemporaryFile()
        begin = time.clock_gettime_ns(time.CLOCK_REALTIME)
        proc = subprocess.Popen([program], env=dict(self.env, TESSARA_FIRST_FRAME="1"), stdout=subprocess.DEVNULL,
                                stderr=log)
        shown = None
        for _ in range(500):
            log.seek(0)
            found = re.search(rb"^first frame at (\d+)", log.read(), re.M)
            if found:
                shown = int(found.group(1))
                break
            time.sleep(0.01)
        rss = resident_kib(proc.pid)
        proc.kill()
        proc.wait()
        if shown is None:
            die(f"{program} showed no frame")
        return (shown - begin) / 1e6, rss

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True, capture_output=True,
                              text=True).stdout

    def launch(self, program):
        return Launched(self, program)

    def click(self, app, x, y):
        self.xdotool("mousemove", "--window", app.window, x, y, "click", "1")
        time.sleep(0.3)

    def cpu_percent(self, apps, span):
        before = [a.ticks() for a in apps]
        time.sleep(span)
        hz = os.sysconf("SC_CLK_TCK")
        return [(a.ticks() - b) * 100 / hz / span for a, b in zip(apps, before)]

    def cpu_per_typed_character(self, app, size, typed, paste_path):
        self.click(app, 400, 260)
        self.xdotool("key", "ctrl+a", "Delete")
        if size:
            with open(paste_path, "w") as f:
                f.write("q" * size)
            subprocess.run(["xclip", "-selection", "clipboard", paste_path], env=self.env, check=True,
                           stderr=subprocess.DEVNULL)
            self.xdotool("key", "ctrl+v")
        time.sleep(1)
        before = app.ticks()
        self.xdotool("type", "--delay", "50", "x" * typed)
        time.sleep(1)
        return (app.ticks() - before) * 1000 / os.sysconf("SC_CLK_TCK") / typed


class Launched:
    def __init__(self, display, program):
        self.proc = subprocess.Popen([program], env=display.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        title = "Tessara" if program.endswith("tessara") else "Empty window"
        self.window = None
        for _ in range(100):
            found = subprocess.run(["xdotool", "search", "--name", title], env=display.env, capture_output=True,
                                   text=True).stdout.split()
            if found:
                self.window = found[0]
                break
            time.sleep(0.1)
        if not self.window:
            die(f"{program}: the window did not appear")

    def ticks(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime, stime

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


ITEMS = ["argon2", "bcrypt", "sha256_file", "checksums", "wipe", "hmac", "startup", "rsa", "ed25519", "ssh", "large_text", "age", "window",
         "accessibility"]
ITEMS.append("estimate")  # the attacker's estimate (bench_estimate.cpp)


def main():
    args = sys.argv[1:]
    quick = "--quick" in args
    only = []
    if "--only" in args:
        only = args[args.index("--only") + 1:]
        args = args[:args.index("--only")]
    args = [a for a in args if a != "--quick"]
    build = args[0] if args else "build"
    for item in only:
        if item not in ITEMS:
            die(f"unknown item {item}; the items are {' '.join(ITEMS)}")
    for tool in ("hyperfine", "openssl", "argon2", "shred", "sha256sum", "sha512sum", "b2sum", "age"):
        if not shutil.which(tool):
            die(f"{tool} is not installed")
    if not os.access(os.path.join(build, "tess"), os.X_OK):
        die(f"{build}/tess is missing (make bench builds it)")
    # Big files go beside the build, not to a /tmp that may be memory.
    os.makedirs(os.path.join(build, "bench"), exist_ok=True)
    with tempfile.TemporaryDirectory(dir=os.path.abspath(os.path.join(build, "bench"))) as work:
        bench = Bench(build, work, quick)
        print(f"{cpu_name()}, {os.cpu_count()} cores; lower ratios are better\n")
        print("| Item | Ours | Peer | Ours/peer | Peak MiB ours / peer | Goal | Note |")
        print("|---|---|---|---|---|---|---|")
        for item in ITEMS:
            if not only or item in only:
                getattr(bench, item)()
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True, text=True,
                            cwd=os.path.dirname(os.path.abspath(__file__))).stdout.strip() or "unknown"
    report = {"commit": commit, "date": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()), "cpu": cpu_name(),
              "quick": quick, "rows": bench.rows}
    for name in ("latest.json", f"{commit}.json"):
        with open(os.path.join(build, "bench", name), "w") as f:
            json.dump(report, f, indent=1, ensure_ascii=False)
    print(f"\nwritten to {build}/bench/{commit}.json and {build}/bench/latest.json")


def cpu_name():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


if __name__ == "__main__":
    main()
