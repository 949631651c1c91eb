// Holds the precompiled test framework that the suites share; it has no code of its own.
