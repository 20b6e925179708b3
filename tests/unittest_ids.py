"""Prints the id of every test in the modules named on the command line, one a line, as
`python3 -m unittest` finds them: the build registers each as a ctest test of its own, so
that ctest runs them at once and none is left out."""

import sys
import unittest


def ids(suite):
    """The ids of the tests in suite, its nested suites flattened, in unittest's order."""
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from ids(test)
        else:
            yield test.id()


def main():
    """Lists the modules' tests; a module that cannot be loaded, or holds no test, is an
    error, so that a broken file is not registered as an empty suite."""
    loader = unittest.TestLoader()
    for name in sys.argv[1:]:
        found = list(ids(loader.loadTestsFromName(name)))
        if loader.errors:
            sys.exit("\n".join(loader.errors))
        if not found:
            sys.exit(f"{name}: no tests")
        print("\n".join(found))


if __name__ == "__main__":
    main()
