"""The samples plughost writes, converted by plughost to PNG: what the tests
compare the package against. PLUGHOST_TEST_BUILD names the build whose
plughost is used (default: build/native-release)."""

import json
import os
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("PLUGHOST_TEST_BUILD", ROOT / "build" / "native-release"))


@pytest.fixture(scope="session")
def samples(tmp_path_factory):
    folder = tmp_path_factory.mktemp("samples") / "game"
    subprocess.run([str(BUILD / "host" / "plughost"), "samples", str(folder)], check=True, stdout=subprocess.DEVNULL)
    return folder


@pytest.fixture(scope="session")
def converted(samples):
    """plughost convert's output folder and its manifest's sources."""
    out = samples.parent / "png"
    run = subprocess.run([str(BUILD / "host" / "plughost"), "convert", str(samples), "-o", str(out), "--quiet"],
                         stderr=subprocess.DEVNULL)
    assert run.returncode in (0, 1)  # 1: the broken samples, there on purpose
    return out, json.loads((out / "manifest.json").read_text())["sources"]
