# The package's build script; everything is declared in setup.cfg. There is no pyproject.toml,
# so that pip builds it with the setuptools already installed, without fetching anything.
from setuptools import setup

setup()
