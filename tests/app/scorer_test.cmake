# A plug-in whose detector refuses to initialise, for the start-up failure path.
add_library(veltrax_test_refusing_plugin MODULE ${CMAKE_CURRENT_LIST_DIR}/plugins/refusing_plugin.cpp)
target_include_directories(veltrax_test_refusing_plugin PRIVATE
                           ${CMAKE_SOURCE_DIR}/src ${OpenCV_INCLUDE_DIRS})
cmake_language(DEFER CALL add_dependencies scorer_test veltrax_test_refusing_plugin)
cmake_language(DEFER CALL target_compile_definitions scorer_test PRIVATE
               "REFUSING_PLUGIN=\"$<TARGET_FILE:veltrax_test_refusing_plugin>\"")
