# Runs the real binaries: the score service on 13520 and the MJPEG streams on 8081 and 8088.
set(TEST_PROPERTIES RESOURCE_LOCK fixed_ports TIMEOUT 900)
# The test target does not exist yet while this file is read.
cmake_language(DEFER CALL add_dependencies scene_e2e_test veltrax veltrax-sim)
