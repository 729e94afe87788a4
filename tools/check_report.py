"""What the checks of tools/ share: the tree they read unless told another,
and how they report."""

import os

TREE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def root_of(argv):
    """The tree named on the command line, or the one the tools lie in."""
    return argv[1] if len(argv) > 1 else TREE


def report(faults, advice, clean):
    """Prints each fault and then the advice, or the clean line; answers the exit status."""
    for fault in faults:
        print(fault)
    if faults:
        print(advice)
        return 1
    print(clean)
    return 0
