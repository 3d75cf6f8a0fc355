# The tests run the real binary, so it must be built with them.
cmake_language(DEFER CALL add_dependencies cli_test veltrax)
