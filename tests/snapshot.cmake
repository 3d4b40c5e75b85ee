# Tests of the snapshot part.
