# Types a passphrase at the prompts of a program that reads one from its terminal only
# (age -p): python3 type_at_terminal.py PASSPHRASE PROGRAM ARGS...
import os, pty, sys
passphrase = sys.argv[1].encode() + b"\n"
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[2], sys.argv[2:])
seen = b""
while True:
    try:
        chunk = os.read(fd, 1024)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
    if seen.lower().rstrip().endswith(b":"):
        os.write(fd, passphrase)
        seen = b""
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status))
