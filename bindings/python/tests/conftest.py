"""The package under test is the one beside these tests, loading the library
that QUILM_LIBRARY names (CTest sets it to the built one)."""

import os
import sys
from pathlib import Path

import pytest

PACKAGE_DIR = Path(__file__).resolve().parents[1]
SOURCE_ROOT = PACKAGE_DIR.parents[1]
sys.path.insert(0, str(PACKAGE_DIR))


def cp1251(text: str) -> bytes:
    return text.encode("cp1251")


@pytest.fixture
def fixtures() -> Path:
    return Path(os.environ.get("QUILM_FIXTURES_DIR", SOURCE_ROOT / "tests" / "fixtures"))


@pytest.fixture
def output(tmp_path) -> Path:
    return tmp_path / "out.fc"
