# Built in the test preset.
