# Runs the real binary, which opens the score service on 13520 and the streams on 8081-8088;
# in a network namespace of its own where the machine allows one.
set(TEST_PROPERTIES RESOURCE_LOCK fixed_ports TIMEOUT 300)
set(TEST_LAUNCHER ${CMAKE_SOURCE_DIR}/scripts/own_network)
cmake_language(DEFER CALL add_dependencies faults_test veltrax)
