# Tests of the window part.
