"""The README's examples for hosts in C, C++, CMake and Python are the files
of examples/hosts, verbatim, and each of them builds and runs."""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(os.environ.get("QUILM_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD = Path(os.environ.get("QUILM_BUILD_DIR", ROOT / "build" / "release"))
LIBRARY_DIR = Path(os.environ.get("QUILM_LIBRARY", BUILD / "src" / "libquilm.so.1")).parent
HOSTS = ROOT / "examples" / "hosts"
EXAMPLE = ROOT / "tests" / "fixtures" / "example.mnc"
EXAMPLE_FC = (ROOT / "tests" / "fixtures" / "example.fc").read_bytes()
BANNER = "Транслятор мнемокода в функциональный код. v.0.4 \n".encode("cp1251")
EXAMPLES = ["host.c", "host.cpp", "CMakeLists.txt", "host.py"]


def run(*command, **kwargs):
    env = dict(os.environ, LD_LIBRARY_PATH=str(LIBRARY_DIR), PYTHONDONTWRITEBYTECODE="1")
    env.update(kwargs.pop("env", {}))
    done = subprocess.run([str(c) for c in command], capture_output=True, env=env, timeout=300, **kwargs)
    return done


def test_the_readme_shows_the_files_verbatim():
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    blocks = dict(re.findall(r"<!-- (examples/hosts/[^ ]+) -->\n```[a-z]*\n(.*?)```\n", readme, re.S))
    assert sorted(blocks) == sorted(f"examples/hosts/{name}" for name in EXAMPLES)
    for path, text in blocks.items():
        assert text == (ROOT / path).read_text(encoding="utf-8"), path


def test_c_host(tmp_path):
    built = run("cc", "-std=c99", "-Wall", "-Wextra", "-Wpedantic", "-Werror", "-o", tmp_path / "host",
                HOSTS / "host.c", "-I", ROOT / "include", "-L", LIBRARY_DIR, "-lquilm")
    assert built.returncode == 0, built.stderr.decode()
    done = run(tmp_path / "host", EXAMPLE, tmp_path / "example.fc")
    assert (done.returncode, done.stdout.startswith(BANNER)) == (0, True)
    assert (tmp_path / "example.fc").read_bytes() == EXAMPLE_FC


def test_cxx_host(tmp_path):
    built = run("c++", "-std=c++17", "-Wall", "-Wextra", "-Wpedantic", "-Werror", "-o", tmp_path / "host",
                HOSTS / "host.cpp", "-I", ROOT / "include", "-L", LIBRARY_DIR, "-lquilm", "-pthread")
    assert built.returncode == 0, built.stderr.decode()
    done = run(tmp_path / "host", EXAMPLE, tmp_path / "example.fc")
    assert (done.returncode, done.stdout) == (0, b"result 0, 19 messages\n")  # Pass 1: and 18 lines
    assert (tmp_path / "example.fc").read_bytes() == EXAMPLE_FC


def test_cmake_host_project(tmp_path):
    cmake = os.environ.get("CMAKE_COMMAND", "cmake")
    prefix = tmp_path / "prefix"
    assert run(cmake, "--install", BUILD, "--prefix", prefix).returncode == 0
    project = tmp_path / "project"
    project.mkdir()
    for name in ["CMakeLists.txt", "host.c", "program.mnc"]:
        (project / name).write_bytes((HOSTS / name).read_bytes())
    configured = run(cmake, "-S", project, "-B", tmp_path / "build", "-G", "Ninja", f"-DCMAKE_PREFIX_PATH={prefix}")
    assert configured.returncode == 0, configured.stderr.decode()
    built = run(cmake, "--build", tmp_path / "build")
    assert built.returncode == 0, built.stdout.decode()
    assert (tmp_path / "build" / "programs" / "program.fc").read_bytes()[:4] == b"FC\0\x01"
    done = run(tmp_path / "build" / "my_host", EXAMPLE, tmp_path / "example.fc")
    assert done.returncode == 0
    assert (tmp_path / "example.fc").read_bytes() == EXAMPLE_FC


def test_python_host(tmp_path):
    env = {"PYTHONPATH": str(ROOT / "bindings" / "python")}
    done = run(sys.executable, HOSTS / "host.py", EXAMPLE, tmp_path / "example.fc", env=env)
    assert done.returncode == 0, done.stderr.decode()
    assert b"Pass 1:\n  0 -> |.GLOBAL X|\n" in done.stdout
    assert (tmp_path / "example.fc").read_bytes() == EXAMPLE_FC
    bad = tmp_path / "bad.mnc"
    bad.write_bytes(b".DEFINE F\r\n.CODE\r\n  FOO\r\n.END\r\n")
    done = run(sys.executable, HOSTS / "host.py", bad, tmp_path / "bad.fc", env=env)
    assert done.returncode == 1
    assert done.stderr.decode() == f"{bad}:3:3: Ошибка - Нет такой команды или слова |FOO| в строке 2 позиция 4\n"
