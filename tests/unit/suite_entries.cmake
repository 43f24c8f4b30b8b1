# Read by ctest before it runs anything: one ctest entry per GoogleTest suite of the unit test
# program, unit_tests.<Suite>, which runs the suite's tests in one process (GoogleTest's own
# output names each test that failed). The list of suites is made again whenever the program
# is newer than it. Set by the file that includes this one: unit_program, entries_file.

if(NOT EXISTS "${unit_program}")
  # Runs nothing but fails, saying which program is missing.
  add_test([==[unit_tests.NOT_BUILT]==] "${unit_program}")
  set_tests_properties([==[unit_tests.NOT_BUILT]==] PROPERTIES LABELS unit)
  return()
endif()

if(NOT EXISTS "${entries_file}" OR "${unit_program}" IS_NEWER_THAN "${entries_file}")
  execute_process(COMMAND "${unit_program}" --gtest_list_tests
                  OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors
                  RESULT_VARIABLE status TIMEOUT 120)
  set(entries "")
  set(count 0)
  if(status EQUAL 0)
    # The suites are the lines that do not start with a space and end in a dot, perhaps
    # followed by a comment (typed suites: "Suite/0.  # TypeParam = int").
    string(REPLACE "\n" ";" lines "${listing}")
    foreach(line IN LISTS lines)
      if(line MATCHES "^([^ #]+)\\.( +#.*)?$")
        set(name "unit_tests.${CMAKE_MATCH_1}")
        string(APPEND entries
          "add_test([==[${name}]==] \"${unit_program}\" [==[--gtest_filter=${CMAKE_MATCH_1}.*]==])\n"
          "set_tests_properties([==[${name}]==] PROPERTIES LABELS unit)\n")
        math(EXPR count "${count} + 1")
      endif()
    endforeach()
  endif()
  if(count EQUAL 0)
    # The listing failed or found no suite: rather than no unit test at all, one entry that
    # lists again and fails, showing what the program printed.
    string(CONCAT entries "add_test([==[unit_tests.listing]==] \"${unit_program}\" --gtest_list_tests)\n"
                "set_tests_properties([==[unit_tests.listing]==] PROPERTIES LABELS unit "
                "FAIL_REGULAR_EXPRESSION .)\n")
  endif()
  file(WRITE "${entries_file}" "${entries}")
endif()
include("${entries_file}")
