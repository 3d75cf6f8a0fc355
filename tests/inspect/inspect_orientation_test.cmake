# The tests run the real veltrax-inspect binary, so it must be built with them.
cmake_language(DEFER CALL add_dependencies inspect_orientation_test veltrax-inspect)
