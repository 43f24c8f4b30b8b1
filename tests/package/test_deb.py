"""The Debian package made from the program built here (packaging/debian/make_deb.sh): the
files it installs, as dpkg-deb -c lists them, and its Depends, as dpkg-deb -f gives it,
against the packages that own the libraries the binary names (readelf, dpkg -S)."""

import os
import pathlib
import re
import subprocess
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD_DIR = pathlib.Path(os.environ.get("CHARVEX_BUILD_DIR", ROOT / "build" / "dev"))
BINARY = BUILD_DIR / "src" / "platform" / "linux" / "charvex"


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(charvex VERSION ([0-9.]+)", text).group(1)


def owning_packages(binary):
    """The packages of the libraries the binary needs, found from the dynamic section and
    the loader's cache: an answer that does not go through dpkg-shlibdeps."""
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run("readelf", "-d", str(binary)))
    cache = {}
    for line in run("ldconfig", "-p").splitlines():
        match = re.match(r"\s*(\S+) \(libc6,x86-64[^)]*\) => (\S+)", line)
        if match:
            cache.setdefault(match.group(1), match.group(2))
    packages = set()
    for library in needed:
        path = pathlib.Path(cache[library]).resolve()
        owner = None
        # dpkg knows a library by the path its package installs, which may be the /lib
        # side of the merged /usr.
        for candidate in (str(path), str(path).replace("/usr/lib/", "/lib/", 1)):
            result = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
            if result.returncode == 0:
                owner = result.stdout.split(":", 1)[0]
                break
        assert owner, f"no package owns {path}"
        packages.add(owner)
    return packages


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.TemporaryDirectory(prefix="charvex-deb-")
        env = dict(os.environ, DEB_COMPRESSION="gzip")
        printed = run(str(ROOT / "packaging" / "debian" / "make_deb.sh"), str(BUILD_DIR),
                      cls.out.name, env=env)
        cls.deb = pathlib.Path(printed.strip().splitlines()[-1])

    @classmethod
    def tearDownClass(cls):
        cls.out.cleanup()

    def test_the_package_is_named_by_the_project_version(self):
        self.assertEqual(self.deb.name, f"charvex_{project_version()}_amd64.deb")
        fields = {name: run("dpkg-deb", "-f", str(self.deb), name).strip()
                  for name in ("Package", "Version", "Architecture")}
        self.assertEqual(fields, {"Package": "charvex", "Version": project_version(),
                                  "Architecture": "amd64"})

    def test_it_installs_the_program_the_desktop_entry_and_the_icons(self):
        listing = {}
        for line in run("dpkg-deb", "-c", str(self.deb)).splitlines():
            parts = line.split()
            listing[parts[-1].removeprefix(".")] = (parts[0], parts[1])
        cases = [
            ("/usr/bin/charvex", "-rwxr-xr-x"),
            ("/usr/share/applications/dev.charvex.app.desktop", "-rw-r--r--"),
            ("/usr/share/icons/hicolor/32x32/apps/dev.charvex.app.png", "-rw-r--r--"),
            ("/usr/share/icons/hicolor/128x128/apps/dev.charvex.app.png", "-rw-r--r--"),
            ("/usr/share/icons/hicolor/256x256/apps/dev.charvex.app.png", "-rw-r--r--"),
            ("/usr/share/icons/hicolor/scalable/apps/dev.charvex.app.svg", "-rw-r--r--"),
            ("/usr/share/charvex/autostart/dev.charvex.app.desktop", "-rw-r--r--"),
            ("/usr/share/man/man1/charvex.1.gz", "-rw-r--r--"),
            ("/usr/share/doc/charvex/copyright", "-rw-r--r--"),
            ("/usr/share/doc/charvex/changelog.gz", "-rw-r--r--"),
        ]
        for path, mode in cases:
            with self.subTest(path=path):
                self.assertEqual(listing.get(path), (mode, "root/root"))
        # Nothing of the build beyond what is installed (no test programs, no tools).
        files = {path for path, (mode, _) in listing.items() if not mode.startswith("d")}
        self.assertEqual(files, {path for path, _ in cases} | {"/usr/share/charvex/autostart/README"})

    def test_depends_names_the_package_of_every_library_the_program_needs(self):
        depends = run("dpkg-deb", "-f", str(self.deb), "Depends").strip()
        names = {re.match(r"\s*([a-z0-9.+-]+)", item).group(1) for item in depends.split(",")}
        self.assertEqual(names, owning_packages(BINARY))
        for must in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libx11-6", "libxtst6", "libc6"):
            self.assertIn(must, names)


if __name__ == "__main__":
    unittest.main(verbosity=2)
