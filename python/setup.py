"""Installs the package with the library and the plugins of one build.

The build is PLUGHOST_BUILD_DIR, else ../build/native-release beside this
folder. It holds either a native build (host/libplughost.so and plugins/,
whose libwinapi.so the library needs) or, on Windows, the bundle's plughost
folder or a win64 build (plughost.dll beside plugins/). They are copied into
plughost/_lib, where the package looks for them first."""

import os
import shutil
import sys
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent
HEADER = HERE.parent / "include" / "plughost.h"


def header_version():
    import re  # here: setuptools runs this file with its imports out of the functions' sight

    text = HEADER.read_text()
    parts = []
    for part in ("MAJOR", "MINOR", "PATCH"):
        parts.append(re.search(rf"^#define PLUGHOST_VERSION_{part} (\d+)$", text, re.M))
    if not all(parts):
        sys.exit(f"{HEADER} gives no PLUGHOST_VERSION_MAJOR, _MINOR and _PATCH")
    return ".".join(m.group(1) for m in parts)


def native_files():
    build = Path(os.environ.get("PLUGHOST_BUILD_DIR", HERE.parent / "build" / "native-release"))
    if sys.platform == "win32":
        library, plugins, suffix = build / "plughost.dll", build / "plugins", ".dll"
    else:
        library, plugins, suffix = build / "host" / "libplughost.so", build / "plugins", ".so"
    if not library.is_file():
        sys.exit(f"no {library}: build it first (cmake --preset native-release && cmake --build --preset "
                 f"native-release), or set PLUGHOST_BUILD_DIR")
    return library, sorted(p for p in plugins.iterdir() if p.suffix == suffix and p.is_file())


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        library, plugins = native_files()
        target = Path(self.build_lib) / "plughost" / "_lib"
        shutil.rmtree(target, ignore_errors=True)
        (target / "plugins").mkdir(parents=True)
        shutil.copy2(library, target / library.name)
        for plugin in plugins:
            shutil.copy2(plugin, target / "plugins" / plugin.name)
        (target / "include").mkdir()
        shutil.copy2(HEADER, target / "include" / HEADER.name)
        (Path(self.build_lib) / "plughost" / "_version.py").write_text(
            f'"""Written by the build from include/plughost.h."""\n__version__ = "{header_version()}"\n')


commands = {"build_py": BuildWithLibrary}
try:
    from wheel.bdist_wheel import bdist_wheel

    class PlatformWheel(bdist_wheel):
        """Pure Python for every CPython 3 ("py3-none"), but tagged with the
        platform whose library it carries."""

        def finalize_options(self):
            super().finalize_options()
            self.root_is_pure = False

        def get_tag(self):
            return ("py3", "none", super().get_tag()[2])

    commands["bdist_wheel"] = PlatformWheel
except ImportError:
    pass

setup(cmdclass=commands, version=header_version())
