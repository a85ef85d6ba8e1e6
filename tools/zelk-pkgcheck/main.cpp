// Runs the compatibility test of one package in a process of its own; see scripting/packagecompat.h.
#include "scripting/packagecompat.h"

int main(int argc, char **argv) { return PackageCompat::checkerMain(argc, argv); }
