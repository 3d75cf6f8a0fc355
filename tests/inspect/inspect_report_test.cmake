# Tests the record-to-JSON conversion and the hints directly.
set(TEST_LIBS veltrax_inspect_lib)
