"""What tess itself says about its commands, read from its --help texts:
the reference the manual page and the completions are checked against."""
import re
import subprocess


def _help(tess, *words):
    return subprocess.run([tess, *words, "--help"], capture_output=True, text=True, check=True).stdout


def blocks(text):
    return [b for b in re.split(r"\n\s*\n", text) if b.strip()]


def main_help(tess):
    return _help(tess)


def command_names(tess):
    """"encrypt", "hex encode", ...: the list under "Commands:" without the operands."""
    names = []
    for block in blocks(main_help(tess)):
        lines = block.splitlines()
        if lines[0] != "Commands:":
            continue
        for line in lines[1:]:
            head = re.split(r"\s{2,}", line.strip())[0]
            names.append(" ".join(w for w in head.split() if not w.isupper() and not w.startswith("[")))
    return names


class CommandHelp:
    """`tess COMMAND --help`: its usage line, its paragraphs and its option rows."""

    def __init__(self, tess, name):
        text = _help(tess, *name.split())
        usage, _, rest = text.partition("\n\n")
        body, _, options = rest.partition("\nOptions:\n")
        self.synopsis = usage.removeprefix("Usage: ")
        self.paragraphs = blocks(body)
        # ("--cipher aes-256-gcm|chacha20-poly1305", "the cipher (default aes-256-gcm)")
        self.options = [tuple(re.split(r"\s{2,}", row.strip(), maxsplit=1)) for row in options.splitlines()]
