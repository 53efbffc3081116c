# cmake -DINPUT=file -DOUTPUT=file.gz -P GzipFile.cmake: compresses as Debian wants manual pages,
# at the highest level and without the name and time stamp, so the result is reproducible.
find_program(GZIP_PROGRAM gzip REQUIRED)
get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")
execute_process(COMMAND "${GZIP_PROGRAM}" -9 -n -c
                INPUT_FILE "${INPUT}" OUTPUT_FILE "${OUTPUT}.tmp"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "gzip ${INPUT}: ${result}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
