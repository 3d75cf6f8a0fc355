# Thread-sanitizer runs use the suppressions beside this file; normal runs ignore it.
set(TEST_PROPERTIES ENVIRONMENT "TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/tsan.supp")
