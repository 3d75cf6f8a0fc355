# The binary reaches its run loop and opens the score service port 13520.
set(TEST_PROPERTIES RESOURCE_LOCK fixed_ports)
cmake_language(DEFER CALL add_dependencies shutdown_test veltrax brightness_detector)
cmake_language(DEFER CALL target_compile_definitions shutdown_test PRIVATE
               "EXAMPLE_PLUGIN=\"$<TARGET_FILE:brightness_detector>\"")
