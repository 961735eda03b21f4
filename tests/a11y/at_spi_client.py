"""The window as a screen reader meets it: a real AT-SPI client (pyatspi)
on the accessibility bus of a private session. Finds Tessara, walks every
page, and works the main flows through AT-SPI alone.

usage: at_spi_client.py TESSARA TESS [--dump]
"""
import os
import subprocess
import sys
import time
import unicodedata

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

TESSARA, TESS = sys.argv[1], sys.argv[2]
DUMP = "--dump" in sys.argv
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def pump(seconds=0.0):
    """Lets the bus deliver events for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.pending():
            context.iteration(False)
        if time.monotonic() >= end:
            return
        time.sleep(0.01)


def until(predicate, seconds=10.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pump()
        try:
            value = predicate()
        except Exception:  # an object went while we looked: look again
            value = None
        if value:
            return value
        time.sleep(0.05)
    return None


def states(obj):
    return {pyatspi.stateToString(s) for s in obj.getState().getStates()}


def children(obj):
    return [obj.getChildAtIndex(i) for i in range(obj.childCount)]


def find(obj, role, name):
    if obj.getRoleName() == role and obj.name == name:
        return obj
    for child in children(obj):
        found = find(child, role, name)
        if found:
            return found
    return None


def walk(obj):
    yield obj
    for child in children(obj):
        yield from walk(child)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        if app is not None and app.name == "Tessara":
            return app
    return None


def frame_of(app):
    return children(app)[0]


def panel(app):
    return [c for c in children(frame_of(app)) if c.getRoleName() == "panel"][0]


def click(obj):
    action = obj.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "click" not in names:
        fail(f"{obj.getRoleName()} '{obj.name}' offers no click action ({names})")
        return
    action.doAction(names.index("click"))


def text_of(obj):
    t = obj.queryText()
    return t.getText(0, -1)


def type_text(text):
    pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)
    pump(0.3)


def press_key(keysym):
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
    pump(0.2)


def decorative(name):
    return any(ord(c) >= 0x1F000 or 0x2600 <= ord(c) <= 0x27BF or unicodedata.category(c) == "Co" for c in name)


# ---- start: the window on the bus -------------------------------------------

pump()
window = subprocess.Popen([TESSARA], stderr=subprocess.PIPE)
app = until(application, 20)
if not app:
    print("FAIL: no application named Tessara on the accessibility bus")
    window.kill()
    sys.exit(1)
frame = frame_of(app)
if frame.getRoleName() != "frame" or not frame.name.startswith("Tessara"):
    fail(f"below the application: {frame.getRoleName()} '{frame.name}'")

tab_list = [c for c in children(frame) if c.getRoleName() == "page tab list"]
if not tab_list:
    fail("no page tab list below the frame")
    tabs = []
else:
    tabs = children(tab_list[0])
PAGES = ["Encrypt", "Sign", "Keys", "JWT", "HMAC", "Passwords", "TOTP", "Certs", "Tools"]
if [t.name for t in tabs] != PAGES:
    fail(f"page tabs {[t.name for t in tabs]}")

# ---- every page: roles, names and states -----------------------------------

# (page, role, name) rows that must be there; the rest of each page is
# checked by rule (no decorative emoji, actions, editable entries).
EXPECTED = [
    ("Encrypt", "radio button", "Format: Tessara"),
    ("Encrypt", "radio button", "Format: age"),
    ("Encrypt", "radio button", "Mode: Encrypt"),
    ("Encrypt", "radio button", "Mode: Decrypt"),
    ("Encrypt", "radio button", "Cipher: AES-256-GCM"),
    ("Encrypt", "radio button", "Cipher: ChaCha20"),
    ("Encrypt", "password text", "Passphrase"),
    ("Encrypt", "push button", "Show"),
    ("Encrypt", "entry", "Input"),
    ("Encrypt", "push button", "Encrypt"),
    ("Encrypt", "push button", "Clear"),
    ("Encrypt", "text", "Output"),
    ("Sign", "radio button", "Mode: Verify"),
    ("Sign", "radio button", "Algo: Ed25519"),
    ("Sign", "radio button", "Algo: SSH"),
    ("Sign", "entry", "Private Key"),
    ("Sign", "push button", "Browse"),
    ("Sign", "entry", "Data"),
    ("Sign", "push button", "Sign"),
    ("Keys", "toggle button", "AES-256"),
    ("Keys", "toggle button", "Ed25519"),
    ("Keys", "toggle button", "Passphrase"),
    ("Keys", "toggle button", "age identity"),
    ("Keys", "toggle button", "SSH key"),
    ("Keys", "push button", "Generate"),
    ("JWT", "radio button", "Mode: Decode"),
    ("JWT", "entry", "Token"),
    ("JWT", "push button", "Decode"),
    ("HMAC", "radio button", "Algo: SHA-512"),
    ("HMAC", "entry", "Message"),
    ("HMAC", "password text", "Key"),
    ("HMAC", "push button", "Compute"),
    ("Passwords", "radio button", "Algo: Argon2id"),
    ("Passwords", "password text", "Password"),
    ("Passwords", "entry", "Cost"),
    ("Passwords", "push button", "Hash"),
    ("TOTP", "password text", "Secret (Base32)"),
    ("TOTP", "radio button", "Digits: 8"),
    ("TOTP", "radio button", "Period: 30s"),
    ("TOTP", "radio button", "Hash: SHA-256"),
    ("TOTP", "radio button", "Type: HOTP"),
    ("TOTP", "push button", "Generate Code"),
    ("TOTP", "push button", "Scan image…"),
    ("Certs", "radio button", "Mode: Chain"),
    ("Certs", "entry", "Certificate"),
    ("Certs", "push button", "Inspect"),
    ("Tools", "toggle button", "Strength"),
    ("Tools", "toggle button", "Secure Wipe"),
    ("Tools", "password text", "Passphrase"),
]
seen = {}
for tab in tabs:
    click(tab)
    if not until(lambda: panel(app).name == tab.name and "selected" in states(tab)):
        fail(f"page '{tab.name}' not shown (panel '{panel(app).name}') or its tab not selected")
        continue
    pump(0.2)
    rows = []
    for obj in walk(panel(app)):
        role, name, st = obj.getRoleName(), obj.name, states(obj)
        rows.append((role, name))
        seen[(tab.name, role, name)] = st
        if DUMP:
            shown = sorted(st & {"focused", "checked", "selected", "sensitive", "editable", "focusable"})
            print(f"{tab.name:10} {role:14} {name!r:40} {' '.join(shown)}")
        if decorative(name):
            fail(f"{tab.name}: '{name}' keeps a decorative emoji")
        if role in ("push button", "radio button", "toggle button", "check box", "page tab"):
            if role != "page tab" and not name:
                fail(f"{tab.name}: a {role} without a name")
            click_names = [obj.queryAction().getName(i) for i in range(obj.queryAction().nActions)]
            if "click" not in click_names:
                fail(f"{tab.name}: {role} '{name}' has no click action")
        if role in ("entry", "password text") and "editable" not in st:
            fail(f"{tab.name}: {role} '{name}' is not editable")
    others = [t for t in tabs if t is not tab and "selected" in states(t)]
    if others:
        fail(f"page '{tab.name}' shown while {[t.name for t in others]} also selected")
for page, role, name in EXPECTED:
    if (page, role, name) not in seen:
        fail(f"{page}: no {role} '{name}'")
if ("Encrypt", "radio button", "Mode: Encrypt") in seen and "checked" not in seen[("Encrypt", "radio button", "Mode: Encrypt")]:
    fail("Encrypt: the chosen mode is not checked")

# ---- the main flow: encrypt by AT-SPI alone, decrypt with tess -------------

announced = []
focus_names = []


def on_showing(event):
    try:
        if event.source.getRoleName() == "notification" and event.detail1:
            announced.append(event.source.name)
    except Exception:
        pass


def on_focus(event):
    try:
        if event.detail1:
            focus_names.append((event.source.getRoleName(), event.source.name))
    except Exception:  # gone by the time we asked
        pass


pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")

click(tabs[0])
until(lambda: panel(app).name == "Encrypt")
page = panel(app)
passphrase = find(page, "password text", "Passphrase")
plain_field = find(page, "entry", "Input")
secret, message = "Correct Horse 9", "read aloud, sealed by keys"
if passphrase and plain_field:
    passphrase.queryComponent().grabFocus()
    if not until(lambda: "focused" in states(passphrase)):
        fail("the passphrase entry did not take the focus")
    type_text(secret)
    until(lambda: passphrase.queryText().characterCount == len(secret), 5)
    masked = text_of(passphrase)
    if passphrase.queryText().characterCount != len(secret):
        fail(f"the masked entry counts {passphrase.queryText().characterCount} characters, not {len(secret)}")
    if any(c in masked for c in secret if c != " "):
        fail(f"the masked entry exposes its text: '{masked}'")
    # Tab walks on: the focus event names Show, then the input.
    focus_names.clear()
    press_key(0xFF09)
    press_key(0xFF09)
    until(lambda: ("entry", "Input") in focus_names, 5)
    if focus_names[:2] != [("push button", "Show"), ("entry", "Input")]:
        fail(f"focus events after Tab, Tab: {focus_names}")
    type_text(message)
    if not until(lambda: text_of(plain_field) == message, 5):
        fail(f"the input reads '{text_of(plain_field)}' after typing")
    announced.clear()
    click(find(page, "push button", "Encrypt"))
    output = find(page, "text", "Output")
    envelope = until(lambda: text_of(output), 20)
    if not envelope:
        fail("no output after Encrypt")
    else:
        got = subprocess.run([TESS, "decrypt", "--passphrase-env", "PASS", envelope.strip()], capture_output=True,
                             env={**os.environ, "PASS": secret})
        if got.returncode != 0 or got.stdout.decode() != message:
            fail(f"tess decrypt of the output read by AT-SPI: {got.returncode} {got.stdout!r} {got.stderr!r}")
        else:
            print("encrypted through AT-SPI, decrypted by tess: ok")
    if not until(lambda: announced, 5):
        fail("no announcement after Encrypt")
    else:
        print(f"announced: {announced}")
else:
    fail("Encrypt page lacks its passphrase or input entry")



def set_text(obj, text):
    """Fills a field as a reader's tool does: through AtkEditableText."""
    obj.queryEditableText().setTextContents(text)
    if not until(lambda: text_of(obj) == text, 5):
        fail(f"{obj.getRoleName()} '{obj.name}' reads '{text_of(obj)}' after setting '{text}'")


def show_page(name):
    click([t for t in tabs if t.name == name][0])
    if not until(lambda: panel(app).name == name):
        fail(f"page '{name}' not shown")
    return panel(app)


def choose(page, name):
    chip = find(page, "radio button", name)
    click(chip)
    if not until(lambda: "checked" in states(chip)):
        fail(f"'{name}' not checked after its click")


# ---- sign and verify a signature by AT-SPI alone ---------------------------

work = subprocess.run(["mktemp", "-d"], capture_output=True, text=True).stdout.strip()
private, public = os.path.join(work, "key.pem"), os.path.join(work, "key.pub.pem")
subprocess.run([TESS, "keygen", "ed25519", "--private", private, "--public", public], check=True,
               capture_output=True)
page = show_page("Sign")
set_text(find(page, "entry", "Private Key"), private)
set_text(find(page, "entry", "Data"), "signed by ear")
announced.clear()
click(find(page, "push button", "Sign"))
signature = until(lambda: text_of(find(panel(app), "text", "Output")).strip(), 20)
checked = subprocess.run([TESS, "verify", "--key", public, "--signature", signature or "", "signed by ear"],
                         capture_output=True, text=True)
if checked.returncode != 0:
    fail(f"tess verify of the signature read by AT-SPI: {checked.stdout} {checked.stderr}")
choose(page, "Mode: Verify")
page = panel(app)
if not until(lambda: find(panel(app), "entry", "Public Key")):
    fail("Verify mode shows no Public Key entry")
else:
    set_text(find(panel(app), "entry", "Public Key"), public)
    set_text(find(panel(app), "entry", "Signature (hex)"), signature or "")
    set_text(find(panel(app), "entry", "Data"), "signed by ear")
    announced.clear()
    click(find(panel(app), "push button", "Verify"))
    verdict = until(lambda: [a for a in announced if a.startswith("VALID")], 20)
    if not verdict:
        fail(f"no VALID verdict announced after Verify (announced: {announced})")
    else:
        print(f"signature verified through AT-SPI, announced: {verdict[0]}")
    # A changed text is announced INVALID.
    set_text(find(panel(app), "entry", "Data"), "signed by someone else")
    announced.clear()
    click(find(panel(app), "push button", "Verify"))
    if not until(lambda: [a for a in announced if a.startswith("INVALID")], 20):
        fail(f"no INVALID verdict announced for a changed text (announced: {announced})")

# ---- read a TOTP code by AT-SPI alone, against oathtool --------------------

page = show_page("TOTP")
secret_field = find(page, "password text", "Secret (Base32)")
secret_field.queryComponent().grabFocus()
until(lambda: "focused" in states(secret_field))
type_text("JBSWY3DPEHPK3PXP")
click(find(page, "push button", "Generate Code"))
code_text = until(lambda: [c.name for c in walk(panel(app)) if c.getRoleName() == "label" and c.name.replace(" ", "").isdigit()], 20)
code_text = code_text[0] if code_text else ""
expected = [subprocess.run(["oathtool", "--totp", "-b", "JBSWY3DPEHPK3PXP", "-N", f"now {d:+d} seconds"],
                           capture_output=True, text=True).stdout.strip() for d in (-30, 0, 30)]
if not any(e and e in code_text for e in expected):
    fail(f"the TOTP output read by AT-SPI ('{code_text}') holds none of oathtool's codes {expected}")
else:
    print("TOTP code read through AT-SPI matches oathtool: ok")
subprocess.run(["rm", "-rf", work])

# Without a bus, or with one that is not there, the window starts as ever
# and says nothing about it.
for env in ({k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"},
            {**os.environ, "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"}):
    alone = subprocess.Popen([TESSARA], stderr=subprocess.PIPE, env=env)
    time.sleep(3)
    alone.terminate()
    _, err = alone.communicate(timeout=10)
    if err:
        fail(f"without a reachable bus the window printed: {err.decode(errors='replace')}")

window.terminate()
try:
    _, err = window.communicate(timeout=10)
except subprocess.TimeoutExpired:
    window.kill()
    _, err = window.communicate()
if err:
    fail(f"the window printed: {err.decode(errors='replace')}")
if failures:
    print(f"{len(failures)} failure(s)")
    sys.exit(1)
print("screen reader client: ok")
