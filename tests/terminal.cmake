# Tests of the terminal part.
