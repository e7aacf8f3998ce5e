# Finding and running the gmfkit command line: the one the add-on carries for this platform, or the
# one named in the preferences. No bpy here, so that it can be tried outside Blender.
import atexit
import os
import platform
import shutil
import stat
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


class GmfkitError(Exception):
    """gmfkit could not be found, could not be started, or failed: the message says which."""


def platform_folder():
    """The folder under bin/ that holds this platform's build, or None where none is carried."""
    machine = platform.machine().lower()
    if machine not in ("x86_64", "amd64"):
        return None
    system = platform.system()
    if system == "Linux":
        return "linux-x64"
    if system == "Windows":
        return "windows-x64"
    return None


def bundled_binary():
    folder = platform_folder()
    if folder is None:
        return None
    name = "gmfkit.exe" if folder.startswith("windows") else "gmfkit"
    return os.path.join(HERE, "bin", folder, name)


def not_carried_message():
    """What a modder on a platform the add-on carries no gmfkit for needs to know, in two lines."""
    return ("This add-on carries gmfkit for Linux and Windows on x86-64 only; this is %s on %s.\n"
            "Set the path of a gmfkit built for it in the add-on's preferences (gmfkit)."
            % (platform.system() or "an unknown system", platform.machine() or "an unknown processor"))


def find_binary(preferred=""):
    """The path of the gmfkit to run; raises GmfkitError saying why there is none."""
    if preferred:
        path = os.path.abspath(os.path.expanduser(preferred))
        if not os.path.isfile(path):
            raise GmfkitError("gmfkit not found at %s (the path set in the add-on's preferences)" % path)
        return path
    path = bundled_binary()
    if path is None:
        raise GmfkitError(not_carried_message().replace("\n", " "))
    if not os.path.isfile(path):
        raise GmfkitError("gmfkit is missing from the add-on (%s): install the add-on's zip again, "
                          "or set the path of a gmfkit in the add-on's preferences" % path)
    # Blender unpacks add-on zips without their file modes: the program may arrive not executable.
    if os.name != "nt" and not os.access(path, os.X_OK):
        try:
            os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
        except OSError:
            return executable_copy(path)
    return path


_copies = {}


def executable_copy(path):
    """A copy of the program that can run, for an add-on folder that cannot be written (installed for
    all users): in a folder of this session's own, which nobody else can have put a program into."""
    if path not in _copies:
        try:
            folder = tempfile.mkdtemp(prefix="gmfkit-addon-")
            atexit.register(shutil.rmtree, folder, True)
            copy = os.path.join(folder, os.path.basename(path))
            shutil.copyfile(path, copy)
            os.chmod(copy, 0o700)
        except OSError as e:
            raise GmfkitError("gmfkit at %s is not executable, and a copy of it cannot be made: %s"
                              % (path, e.strerror or e))
        _copies[path] = copy
    return _copies[path]


class Outcome:
    def __init__(self, code, stdout, stderr):
        self.code = code
        self.stdout = stdout
        self.lines = [l for l in stderr.splitlines() if l.strip()]

    @property
    def ok(self):
        return self.code == 0

    def why(self):
        """What went wrong, in a line or a few, for a failed run."""
        if self.code < 0:
            return "gmfkit was stopped by signal %d" % -self.code
        if self.lines:
            return "\n".join(self.lines)
        return "gmfkit failed (exit code %d) without a message" % self.code


def run(binary, args):
    """Runs gmfkit with an argument list (never through a shell); returns its Outcome."""
    flags = 0
    if os.name == "nt":
        flags = getattr(subprocess, "CREATE_NO_WINDOW", 0)  # no console window flashing up
    try:
        done = subprocess.run([binary] + [str(a) for a in args], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, creationflags=flags)
    except OSError as e:
        raise GmfkitError("gmfkit at %s cannot be started: %s" % (binary, e.strerror or e))
    decode = lambda b: b.decode("utf-8", errors="replace").replace("\r\n", "\n")
    return Outcome(done.returncode, decode(done.stdout), decode(done.stderr))
