# Makes the manual page from the built program's own --help (cmake -P, at build time):
#   -DPROGRAM=path/to/glimmerbox -DVERSION=x.y.z -DSCRIPT=manpage.awk -DOUTPUT=glimmerbox.1.gz
# The page is written plain to OUTPUT without ".gz", then compressed as Debian keeps man pages.
string(REGEX REPLACE "\\.gz$" "" page "${OUTPUT}")
execute_process(
    COMMAND "${PROGRAM}" --help
    COMMAND awk -v "version=${VERSION}" -f "${SCRIPT}"
    OUTPUT_FILE "${page}"
    RESULTS_VARIABLE statuses)
if(NOT statuses STREQUAL "0;0")
    message(FATAL_ERROR "Could not make the manual page from '${PROGRAM} --help': ${statuses}")
endif()
execute_process(COMMAND gzip -9 -n -c "${page}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "Could not compress the manual page: ${status}")
endif()
