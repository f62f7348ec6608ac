"""The package as a user installs and finds it."""

import os
import shutil
import subprocess
import sys
import tomllib

import pytest

import quilm
from conftest import PACKAGE_DIR, SOURCE_ROOT


def test_versions_agree():
    project = tomllib.loads((PACKAGE_DIR / "pyproject.toml").read_text())["project"]
    assert quilm.__version__ == project["version"]
    if "QUILM_VERSION" in os.environ:  # the library's, as CMake knows it
        assert quilm.__version__ == os.environ["QUILM_VERSION"]


def _python(code, env, cwd):
    return subprocess.run([sys.executable, "-c", code], env=env, cwd=cwd, capture_output=True, text=True,
                          timeout=120)


def test_offline_install_with_pip(tmp_path):
    if subprocess.run([sys.executable, "-m", "pip", "--version"], capture_output=True).returncode != 0:
        pytest.skip("no pip for this interpreter (Debian: python3-pip)")
    # Built from a copy, so the checkout gets no build directories.
    copy = tmp_path / "src"
    shutil.copytree(PACKAGE_DIR, copy, ignore=shutil.ignore_patterns("__pycache__", "*.egg-info", "build"))
    target = tmp_path / "site"
    pip = subprocess.run(
        [sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps",
         "--disable-pip-version-check", "--target", str(target), str(copy)],
        capture_output=True, text=True, timeout=300)
    assert pip.returncode == 0, pip.stdout + pip.stderr
    env = dict(os.environ, PYTHONPATH=str(target), PYTHONDONTWRITEBYTECODE="1")
    done = _python("import quilm; print(quilm.__file__); "
                   "quilm.translate_text('.DEFINE F\\r.CODE\\rRET\\r.END\\r', 'x.fc'); print('ok')", env, tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [str(target / "quilm" / "__init__.py"), "ok"]
    assert (tmp_path / "x.fc").read_bytes()[:4] == b"FC\0\x01"


def test_found_in_the_build_tree_without_quilm_library(tmp_path):
    env = {k: v for k, v in os.environ.items() if k != "QUILM_LIBRARY"}
    env.update(PYTHONPATH=str(PACKAGE_DIR), PYTHONDONTWRITEBYTECODE="1")
    done = _python("import quilm._native as n; print(next(n._candidates())); n.load()", env, tmp_path)
    built = SOURCE_ROOT / "build" / "release" / "src" / "libquilm.so.1"
    expected = str(built) if built.exists() else "libquilm.so.1"
    assert done.stdout.splitlines()[0] == expected
    if built.exists():
        assert done.returncode == 0, done.stderr
