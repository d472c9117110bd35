# Built in the test preset (host tools of the Amiga build).
